// Win32 backend: the wait window. A plain top-level window without owner
// or border, always on top, yellow, with one panel that fills it: lowered
// inner bevel, "Conectando ao WebServer" in Arial 11 points bold black.
#ifdef _WIN32

#include "platform/ui/entry_guard.h"
#include "platform/ui/wait_window.h"
#include "platform/ui/win32_ui.h"

namespace carvina {
namespace win32 {

namespace {

constexpr COLORREF kYellow = RGB(255, 255, 0);

class TWaitPeer;
LRESULT CALLBACK WaitWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

void RegisterWaitClass() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = WaitWndProc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWaitClass;
  RegisterModuleClass(wc);
}

class TWaitPeer : public TWaitWindowPeer {
 public:
  explicit TWaitPeer(TWaitWindow& w) : window_(w) {
    RegisterWaitClass();
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, kWaitClass, W(w.Caption()).c_str(), WS_POPUP, w.Left(),
                            w.Top(), w.Width(), w.Height(), nullptr, nullptr, ModuleInstance(),
                            this);
  }
  ~TWaitPeer() override {
    if (hwnd_) {
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }

  void Show() override {
    if (!hwnd_) return;
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE);
    // Painted now: the request that follows keeps the loop from doing it.
    HDC dc = GetDC(hwnd_);
    Paint(dc);
    ReleaseDC(hwnd_, dc);
    ValidateRect(hwnd_, nullptr);
    UpdateWindow(hwnd_);
    FlushToScreen();
  }

  void Paint(HDC dc) {
    if (!hwnd_) return;  // a paint before CreateWindowExW has returned
    RECT r;
    GetClientRect(hwnd_, &r);
    HBRUSH yellow = CreateSolidBrush(kYellow);
    FillRect(dc, &r, yellow);
    DeleteObject(yellow);
    DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT | BF_ADJUST);
    DrawEdge(dc, &r, BDR_SUNKENINNER, BF_RECT | BF_ADJUST);
    TFont f;
    f.Name = "Arial";
    f.Height = MulDiv(11, GetDeviceCaps(dc, LOGPIXELSY), 72);
    f.Bold = true;
    HFONT font = MakeFont(f);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    std::wstring t = W(window_.Text());
    DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
  }

 private:
  TWaitWindow& window_;
  HWND hwnd_ = nullptr;
};

LRESULT CALLBACK WaitWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  bool handled = false;
  RunEntry(nullptr, [&] {
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* peer = reinterpret_cast<TWaitPeer*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (peer) handled = SelfPaintMessage(h, msg, result, [peer](HDC dc) { peer->Paint(dc); });
    if (!handled) result = DefWindowProcW(h, msg, wp, lp);
  });
  return result;
}

}  // namespace

std::unique_ptr<TWaitWindowPeer> CreateWaitPeer(TWaitWindow& w) {
  return std::make_unique<TWaitPeer>(w);
}

}  // namespace win32
}  // namespace carvina

#endif  // _WIN32
