// Stand-in for the main window until the real one joins the build: a plain
// borderless child window, maximized in the host's window, whose label
// shows how far the start-up sequence got. It closes like the real one:
// the host is told, then the window is destroyed and freed.
#ifdef _WIN32

#include <windows.h>

#include <string>

#include "module/main_window.h"
#include "module/module.h"
#include "platform/sys/cp1252.h"
#include "platform/sys/errors.h"
#include "platform/ui/entry_guard.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace carvina {

namespace {

const wchar_t kClassName[] = L"TFormPrincipal";

class TPlaceholderWindow final : public TModuleMainWindow {
 public:
  explicit TPlaceholderWindow(HWND parent) {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(&__ImageBase);
    RegisterWindowClass(instance);
    Utf16String caption = Cp1252ToUtf16("Formulário Padrão");
    RECT area{0, 0, 604, 423};
    if (parent) GetClientRect(parent, &area);
    hwnd_ = CreateWindowExW(0, kClassName, caption.c_str(),
                            WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                            area.right - area.left, area.bottom - area.top, parent, nullptr,
                            instance, this);
    if (!hwnd_) throw ECarvina("EOSError", "Não foi possível criar a janela do módulo");
    // From here on the window frees this object when it is destroyed.
    ownedByWindow_ = true;
    label_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT, 16, 16, 560, 200,
                             hwnd_, nullptr, instance, nullptr);
    SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    Note("Clientes Por Cidade (janela provisória)");
    // Stored visible and maximized: shown at once, filling the parent.
    ShowWindow(hwnd_, SW_SHOWMAXIMIZED);
  }

  WindowHandle Handle() const override { return hwnd_; }

  void SetCaption(const std::string& caption) override {
    Utf16String text = Cp1252ToUtf16(caption);
    SetWindowTextW(hwnd_, text.c_str());
    Note("Caption: " + caption);
  }
  void DisconnectDatabase() override {}
  void SetDatabaseName(const std::string& name) override {
    database_ = name;
    Note("Banco: " + name);
  }
  void SetCredentials(const std::string& user, const std::string& password) override {
    Note("user_name=" + user);
    Note("password=" + std::string(password.size(), '*'));
  }
  void ConnectDatabase() override {
    // As a real connect would, an empty database name fails.
    if (database_.empty()) throw EIBClientError("Nenhum banco de dados informado");
  }
  void OpenCityQuery() override {}
  void CentrePages() override {}
  void ShowPages() override { Note("Cidades | Individual | Rota"); }
  void RestartSalespersonTransaction() override {}
  void OpenSalespersons() override {}
  void SelectFirstTab() override {}
  void Show() override {
    ShowWindow(hwnd_, SW_SHOW);
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }

 private:
  static void RegisterWindowClass(HINSTANCE instance) {
    // A class left behind by an earlier load of the DLL would point at a
    // window procedure that is gone: replace it.
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, kClassName, &existing)) {
      if (existing.lpfnWndProc == &WindowProc) return;
      UnregisterClassW(kClassName, instance);
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
  }

  void Note(const std::string& line) {
    text_ += line;
    text_ += "\r\n";
    Utf16String wide = Cp1252ToUtf16(text_);
    SetWindowTextW(label_, wide.c_str());
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    TEntryGuard guard;
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<TPlaceholderWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
      case WM_CLOSE:
        // FormClose: tell the host, then free the window.
        NotifyHostClosed();
        DestroyWindow(hwnd);
        return 0;
      case WM_SIZE:
        if (self && self->label_)
          MoveWindow(self->label_, 16, 16, LOWORD(lp) > 32 ? LOWORD(lp) - 32 : 0,
                     HIWORD(lp) > 32 ? HIWORD(lp) - 32 : 0, TRUE);
        break;
      case WM_NCDESTROY:
        ModuleWindowDestroyed(hwnd);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (self && self->ownedByWindow_) delete self;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  HWND hwnd_ = nullptr;
  HWND label_ = nullptr;
  std::string text_;
  std::string database_;
  bool ownedByWindow_ = false;
};

}  // namespace

TModuleMainWindow* CreateModuleMainWindow(WindowHandle parent) {
  return new TPlaceholderWindow(static_cast<HWND>(parent));
}

}  // namespace carvina

#endif
