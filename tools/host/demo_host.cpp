// demo-host.exe: a small host for Carvina.dll, standing in for the sales
// application. It lists the module in its menu from the listing exports,
// opens it with CallProc inside its own window, calls NewPosition when
// resized and closes the module's window from its menu. It exports
// SetLibOpen and ResetLibOpen. Everything it sees is appended, a line at a
// time, to the log file named on the command line (UTF-8), which the
// end-to-end tests read.
//
// Like the hosts of the platform's toolchain it runs with the x87
// invalid-operation, zero-divide and overflow exceptions unmasked, and
// checks after every call that the module gave that control word back.
//
//   demo-host.exe --db DB --user U (--password P | --password-env VAR)
//                 --caption C --id N [--log FILE] [--dll PATH] [--open] [--open-twice]
#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sys/cp1252.h"
#include "tools/host/host_callbacks.h"
#include "tools/host/host_commands.h"
#include "tools/host/host_fit.h"
#include "tools/host/host_string.h"
#include "tools/host/host_text.h"
#include "tools/host/register_call.h"

namespace carvina {
namespace {

constexpr std::uint16_t kHostX87 = 0x1332;  // the platform's default
constexpr std::uint32_t kHostMxcsr = 0x1900;
constexpr UINT kMenuOpen = 100, kMenuClose = 101, kMenuQuit = 102;

struct Options {
  std::string database, user, password, caption = "Clientes Por Cidade";
  std::int32_t id = 1;
  std::wstring log, dll;
  bool open = false, openTwice = false;
};

struct ModuleApi {
  void* categoryIcon = nullptr;
  void* selectIcon = nullptr;
  void* category = nullptr;
  void* description = nullptr;
  void* newPosition = nullptr;
  void* callProc = nullptr;
};

struct ModuleWindowEntry {
  HWND hwnd;
  int number;
  bool alive;
};

Options gOptions;
ModuleApi gApi;
HWND gMain = nullptr;
std::FILE* gLog = nullptr;
std::vector<ModuleWindowEntry> gWindows;
int gFpuChecks = 0, gFpuChanged = 0;

void Log(const char* format, ...) {
  char buf[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (gLog) {
    std::fputs(buf, gLog);
    std::fputs("\n", gLog);
    std::fflush(gLog);
  }
}

void SetHostFpu() {
  std::uint16_t cw = kHostX87;
  std::uint32_t mx = kHostMxcsr;
  __asm__ __volatile__("fnclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(cw), "m"(mx));
}

// After every call into the module: our control words must be as we left
// them, and no exception flag may be pending.
void CheckFpu(const char* call) {
  std::uint16_t cw, sw;
  std::uint32_t mx;
  __asm__ __volatile__("fnstcw %0\n\tfnstsw %1\n\tstmxcsr %2" : "=m"(cw), "=m"(sw), "=m"(mx));
  ++gFpuChecks;
  if ((cw & ~0x40) != kHostX87 || (sw & 0x3F) != 0 || (mx & ~0x3Fu) != kHostMxcsr) {
    ++gFpuChanged;
    Log("FPU CHANGED by %s: cw=%04X sw=%04X mxcsr=%08X", call, cw, sw, mx);
    SetHostFpu();
  }
}

ModuleWindowEntry* FindEntry(HWND hwnd) {
  for (auto& e : gWindows)
    if (e.hwnd == hwnd && e.alive) return &e;
  return nullptr;
}

std::string Size(const RECT& r) {
  return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

void LogWindows() {
  RECT client;
  GetClientRect(gMain, &client);
  std::string line = "windows: client=" + Size(client);
  for (const auto& e : gWindows) {
    if (!e.alive) continue;
    RECT r;
    GetWindowRect(e.hwnd, &r);
    line += " W" + std::to_string(e.number) + "=" + Size(r) +
            (IsWindowVisible(e.hwnd) ? ",visible" : ",hidden") +
            (IsZoomed(e.hwnd) ? ",maximized" : "") + ",caption=\"" + Utf8(WindowText(e.hwnd)) +
            "\"";
  }
  Log("%s", line.c_str());
}

std::wstring AskText(void* fn, const char* name) {
  // The variable holds a text already: the module must replace it.
  BSTR text = SysAllocString(L"anterior");
  RegisterCall1(fn, reinterpret_cast<std::uint32_t>(&text));
  CheckFpu(name);
  std::wstring result(text ? text : L"", text ? SysStringLen(text) : 0);
  SysFreeString(text);
  return result;
}

void LogListing() {
  std::wstring description = AskText(gApi.description, "Description");
  std::wstring again = AskText(gApi.description, "Description");
  std::wstring category = AskText(gApi.category, "Category");
  int select = RegisterCall0(gApi.selectIcon);
  CheckFpu("SelectIcon");
  int categoryIcon = RegisterCall0(gApi.categoryIcon);
  CheckFpu("CategoryIcon");
  Log("Description: %s", Utf8(description).c_str());
  Log("Description again: %s", again == description ? "same" : Utf8(again).c_str());
  Log("Category: %s", Utf8(category).c_str());
  Log("SelectIcon: %d", select);
  Log("CategoryIcon: %d", categoryIcon);
}

void BuildMenu() {
  std::wstring category = AskText(gApi.category, "Category");
  std::wstring description = AskText(gApi.description, "Description");
  HMENU bar = CreateMenu();
  HMENU modules = CreatePopupMenu();
  AppendMenuW(modules, MF_STRING, kMenuOpen, description.c_str());
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(modules), category.c_str());
  HMENU window = CreatePopupMenu();
  AppendMenuW(window, MF_STRING, kMenuClose, Cp1252ToUtf16("Fechar módulo").c_str());
  AppendMenuW(window, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(window, MF_STRING, kMenuQuit, L"Sair");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(window), Cp1252ToUtf16("Janela").c_str());
  SetMenu(gMain, bar);
}

void OpenModule(std::int32_t id, bool emptyDatabase) {
  THostString caption(gOptions.caption), database(emptyDatabase ? "" : gOptions.database),
      user(gOptions.user), password(gOptions.password), unused8("");
  Log("CallProc %d: calling", id);
  RegisterCall8(gApi.callProc, reinterpret_cast<std::uint32_t>(caption.Arg()),
                reinterpret_cast<std::uint32_t>(gMain), static_cast<std::uint32_t>(id), 0,
                reinterpret_cast<std::uint32_t>(database.Arg()),
                reinterpret_cast<std::uint32_t>(user.Arg()),
                reinterpret_cast<std::uint32_t>(password.Arg()),
                reinterpret_cast<std::uint32_t>(unused8.Arg()));
  CheckFpu("CallProc");
  Log("CallProc %d: returned", id);
  LogWindows();
}

void CloseModule(int number) {
  ModuleWindowEntry* target = nullptr;
  for (auto& e : gWindows)
    if (e.alive && (number == 0 || e.number == number)) target = &e;
  if (!target) {
    Log("close: no window %d", number);
    return;
  }
  int n = target->number;
  Log("close W%d", n);
  SendMessageW(target->hwnd, WM_CLOSE, 0, 0);
  CheckFpu("WM_CLOSE");
  Log("close W%d: done", n);
}

void NewPosition() {
  RegisterCall0(gApi.newPosition);
  CheckFpu("NewPosition");
  Log("NewPosition");
  LogWindows();
}

// Answers an inspection request of host-ctl (see host_commands.h): what
// other processes cannot read of a window under Wine.
std::string Inspect(const std::string& request) {
  char what[32] = {};
  unsigned long handle = 0;
  int index = 0;
  if (std::sscanf(request.c_str(), "%31s %lx %d", what, &handle, &index) < 2)
    return "error: bad request";
  HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
  if (!IsWindow(h)) return "error: no window";
  const std::string w = what;
  if (w == "tabs") {
    // "current<TAB>text 1<TAB>text 2..."
    int n = static_cast<int>(SendMessageW(h, TCM_GETITEMCOUNT, 0, 0));
    std::string out = std::to_string(SendMessageW(h, TCM_GETCURSEL, 0, 0));
    for (int i = 0; i < n; ++i) {
      wchar_t text[256] = {};
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = text;
      item.cchTextMax = 255;
      SendMessageW(h, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      out += "\t" + Utf8(text);
    }
    return out;
  }
  if (w == "comborect") {
    // "x y width height" on the screen: with I < 0 the closed box (its
    // window reaches down over the list), else line I of the open list
    COMBOBOXINFO ci{};
    ci.cbSize = sizeof ci;
    if (!GetComboBoxInfo(h, &ci)) return "error: no combo box";
    RECT r;
    if (index < 0) {
      GetWindowRect(h, &r);
      r.bottom = r.top + std::max(ci.rcItem.bottom, ci.rcButton.bottom) + 2;
    } else {
      if (!SendMessageW(h, CB_GETDROPPEDSTATE, 0, 0)) return "error: the list is not open";
      RECT list;
      GetWindowRect(ci.hwndList, &list);
      const int height = static_cast<int>(SendMessageW(h, CB_GETITEMHEIGHT, 0, 0));
      const int top = static_cast<int>(SendMessageW(ci.hwndList, LB_GETTOPINDEX, 0, 0));
      r = RECT{list.left + 1, list.top + 1 + (index - top) * height, list.right - 1,
               list.top + 1 + (index - top + 1) * height};
      // A list dropped down without room for its lines shows nothing to click.
      if (index < top || r.bottom > list.bottom) return "error: line not shown in the open list";
    }
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top);
  }
  if (w == "tabrect") {
    // "x y width height" of tab I on the screen
    RECT r;
    if (!SendMessageW(h, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)))
      return "error: no tab " + std::to_string(index);
    MapWindowPoints(h, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top);
  }
  if (w == "fits") return TextFits(h);
  if (w == "inkwidth") return InkWidth(h);  // how far a label's text is inked (host_fit.h)  // the texts of a box or the preview: whole or cut
  if (w == "ink") {
    // "ink HWND 0 Y0 Y1 HEIGHT FACE TEXT...": the weight of the black text in
    // those rows of the window, against FACE at HEIGHT pixels (host_fit.h)
    int y0 = 0, y1 = 0, height = 0, used = 0;
    char face[64] = {};
    if (std::sscanf(request.c_str(), "%*s %*s %*d %d %d %d %63s %n", &y0, &y1, &height, face, &used) < 4)
      return "error: bad ink request";
    const std::string text = request.substr(static_cast<size_t>(used));
    auto wide = [](const std::string& u) {
      std::wstring out(u.size() + 1, L'\0');
      out.resize(static_cast<size_t>(std::max(
          0, MultiByteToWideChar(CP_UTF8, 0, u.data(), static_cast<int>(u.size()), out.data(),
                                 static_cast<int>(out.size())))));
      return out;
    };
    return InkWeight(h, y0, y1, wide(face), height, wide(text));
  }
  if (w == "scroll") {
    // "min max pos page" of the vertical bar
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    if (!GetScrollInfo(h, SB_VERT, &si)) return "error: no scroll bar";
    return std::to_string(si.nMin) + " " + std::to_string(si.nMax) + " " +
           std::to_string(si.nPos) + " " + std::to_string(si.nPage);
  }
  return "error: unknown request";
}

LRESULT AnswerInspect(WPARAM wp, const COPYDATASTRUCT* cds) {
  if (!cds || cds->dwData != kInspectTag) return FALSE;
  std::string request(static_cast<const char*>(cds->lpData), cds->cbData);
  std::string answer = Inspect(request);
  COPYDATASTRUCT reply{kInspectTag, static_cast<DWORD>(answer.size()), answer.data()};
  SendMessageW(reinterpret_cast<HWND>(wp), WM_COPYDATA, reinterpret_cast<WPARAM>(gMain),
               reinterpret_cast<LPARAM>(&reply));
  return TRUE;
}

void SetStatus(const std::string& text) {
  std::wstring title = L"Demo host - " + Cp1252ToUtf16(text);
  SetWindowTextW(gMain, title.c_str());
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kMenuOpen: OpenModule(gOptions.id, false); return 0;
        case kMenuClose: CloseModule(0); return 0;
        case kMenuQuit: DestroyWindow(hwnd); return 0;
      }
      break;
    case WM_PARENTNOTIFY: {
      HWND child = reinterpret_cast<HWND>(lp);
      if (LOWORD(wp) == WM_CREATE && GetParent(child) == hwnd) {
        int number = static_cast<int>(gWindows.size()) + 1;
        gWindows.push_back({child, number, true});
        Log("window created W%d", number);
      } else if (LOWORD(wp) == WM_DESTROY) {
        if (ModuleWindowEntry* e = FindEntry(child)) {
          e->alive = false;
          Log("window destroyed W%d", e->number);
        }
      }
      break;
    }
    case WM_SIZE:
      if (gMain) NewPosition();
      return 0;
    case kCmdOpen: OpenModule(static_cast<std::int32_t>(wp), lp == 1); return 0;
    case kCmdClose: CloseModule(static_cast<int>(wp)); return 0;
    case kCmdResize:
      Log("resize %dx%d", static_cast<int>(wp), static_cast<int>(lp));
      SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(wp), static_cast<int>(lp),
                   SWP_NOMOVE | SWP_NOZORDER);
      return 0;
    case kCmdListing: LogListing(); return 0;
    case WM_COPYDATA: return AnswerInspect(wp, reinterpret_cast<const COPYDATASTRUCT*>(lp));
    case kCmdQuit: DestroyWindow(hwnd); return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool ParseOptions() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return false;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    auto value = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
    if (a == L"--db") gOptions.database = Utf16ToCp1252(value());
    else if (a == L"--user") gOptions.user = Utf16ToCp1252(value());
    else if (a == L"--password") gOptions.password = Utf16ToCp1252(value());
    else if (a == L"--password-env") {
      // The password from an environment variable, kept off command lines.
      std::wstring name = value();
      const wchar_t* v = _wgetenv(name.c_str());
      gOptions.password = v ? Utf16ToCp1252(v) : std::string();
    }
    else if (a == L"--caption") gOptions.caption = Utf16ToCp1252(value());
    else if (a == L"--id") gOptions.id = static_cast<std::int32_t>(std::wcstol(value().c_str(), nullptr, 10));
    else if (a == L"--log") gOptions.log = value();
    else if (a == L"--dll") gOptions.dll = value();
    else if (a == L"--open") gOptions.open = true;
    else if (a == L"--open-twice") gOptions.openTwice = true;
    else {
      LocalFree(argv);
      return false;
    }
  }
  LocalFree(argv);
  return true;
}

std::wstring DefaultDllPath() {
  wchar_t exe[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Carvina.dll";
}

bool LoadModule() {
  std::wstring path = gOptions.dll.empty() ? DefaultDllPath() : gOptions.dll;
  HMODULE dll = LoadLibraryW(path.c_str());
  if (!dll) {
    Log("load failed: %s (error %lu)", Utf8(path).c_str(), GetLastError());
    return false;
  }
  auto get = [&](const char* name) {
    void* p = reinterpret_cast<void*>(GetProcAddress(dll, name));
    if (!p) Log("missing export %s", name);
    return p;
  };
  gApi.categoryIcon = get("CategoryIcon");
  gApi.selectIcon = get("SelectIcon");
  gApi.category = get("Category");
  gApi.description = get("Description");
  gApi.newPosition = get("NewPosition");
  gApi.callProc = get("CallProc");
  return gApi.categoryIcon && gApi.selectIcon && gApi.category && gApi.description &&
         gApi.newPosition && gApi.callProc;
}

int Run(HINSTANCE instance) {
  if (!ParseOptions()) {
    MessageBoxW(nullptr,
                L"demo-host.exe --db DB --user U (--password P | --password-env VAR) --caption C --id N "
                L"[--log FILE] [--dll PATH] [--open] [--open-twice]",
                L"demo-host", MB_OK);
    return 2;
  }
  if (!gOptions.log.empty()) gLog = _wfopen(gOptions.log.c_str(), L"ab");
  SetHostFpu();
  Log("host start");
  if (!LoadModule()) return 3;
  LogListing();

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  wc.lpszClassName = kDemoHostClass;
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, kDemoHostClass, L"Demo host",
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800, 600, nullptr,
                              nullptr, instance, nullptr);
  if (!hwnd) return 4;
  gMain = hwnd;
  BuildMenu();
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  Log("host ready");
  if (gOptions.open || gOptions.openTwice) OpenModule(gOptions.id, false);
  if (gOptions.openTwice) OpenModule(gOptions.id, false);

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  gMain = nullptr;
  Log("fpu checks: %d, changed: %d", gFpuChecks, gFpuChanged);
  Log("host exit");
  if (gLog) std::fclose(gLog);
  return 0;
}

}  // namespace
}  // namespace carvina

void HostSetLibOpen(std::int32_t moduleId) {
  carvina::Log("SetLibOpen %d", moduleId);
  carvina::SetStatus("SetLibOpen " + std::to_string(moduleId));
}

void HostResetLibOpen(std::int32_t moduleId) {
  carvina::Log("ResetLibOpen %d", moduleId);
  carvina::SetStatus("ResetLibOpen " + std::to_string(moduleId));
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return carvina::Run(instance); }
