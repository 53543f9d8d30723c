// host-ctl.exe: drives a running demo-host.exe from a script.
//
//   host-ctl.exe open ID [nodb]   CallProc with module number ID
//   host-ctl.exe close [N]        close module window N (1 = first opened; default the newest)
//   host-ctl.exe resize W H       resize the host window
//   host-ctl.exe listing          ask the four listing exports again
//   host-ctl.exe quit             close the host
//   host-ctl.exe dialog [press]   print "title<TAB>text" of an open message box
//                                 (UTF-8), pressing its OK button if asked; exit 1 if none
//   host-ctl.exe bare DLL         be a host without SetLibOpen / ResetLibOpen: open
//                                 the module, close it, print "ok - ..." lines
//
// Commands are posted, so a modal box the command opens never blocks us.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/host/host_commands.h"
#include "tools/host/host_string.h"
#include "tools/host/register_call.h"

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

std::wstring Text(HWND hwnd) {
  wchar_t buf[1024];
  int n = GetWindowTextW(hwnd, buf, 1024);
  return std::wstring(buf, n);
}

struct DialogSearch {
  HWND found = nullptr;
};

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM lp) {
  wchar_t cls[64];
  GetClassNameW(hwnd, cls, 64);
  if (std::wstring(cls) == L"#32770" && IsWindowVisible(hwnd)) {
    reinterpret_cast<DialogSearch*>(lp)->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK CollectStatic(HWND hwnd, LPARAM lp) {
  wchar_t cls[64];
  GetClassNameW(hwnd, cls, 64);
  if (_wcsicmp(cls, L"Static") == 0) {
    std::wstring t = Text(hwnd);
    if (!t.empty()) *reinterpret_cast<std::wstring*>(lp) += t;
  }
  return TRUE;
}

int Dialog(bool press) {
  DialogSearch search;
  EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 1;
  std::wstring text;
  EnumChildWindows(search.found, CollectStatic, reinterpret_cast<LPARAM>(&text));
  std::string line = Utf8(Text(search.found)) + "\t" + Utf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (press)
    PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDOK)));
  return 0;
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// This program exports nothing, so the module's notices find no host
// functions: it must carry on as if they had been called.
int Bare(const char* dllPath) {
  int failed = 0;
  auto check = [&](bool ok, const char* name) {
    std::printf("%s - %s\n", ok ? "ok" : "not ok", name);
    if (!ok) ++failed;
  };
  HMODULE dll = LoadLibraryA(dllPath);
  void* callProc = dll ? reinterpret_cast<void*>(GetProcAddress(dll, "CallProc")) : nullptr;
  check(callProc != nullptr, "bare host: the module loads");
  if (!callProc) return 1;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"CarvinaBareHost";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, wc.lpszClassName, L"bare host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                0, 0, 500, 400, nullptr, nullptr, wc.hInstance, nullptr);
  carvina::THostString caption("Sem SetLibOpen"), database("srv:/dados/x.fdb"), user("U"),
      password("P");
  RegisterCall8(callProc, reinterpret_cast<std::uint32_t>(caption.Arg()),
                reinterpret_cast<std::uint32_t>(parent), 5, 0,
                reinterpret_cast<std::uint32_t>(database.Arg()),
                reinterpret_cast<std::uint32_t>(user.Arg()),
                reinterpret_cast<std::uint32_t>(password.Arg()), 0);
  Pump();
  HWND module = GetWindow(parent, GW_CHILD);
  check(module && IsWindowVisible(module), "bare host: the window opens");
  if (module) SendMessageW(module, WM_CLOSE, 0, 0);
  Pump();
  check(module && !IsWindow(module), "bare host: the window closes");
  DestroyWindow(parent);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: host-ctl open ID [nodb] | close [N] | resize W H | listing | quit | dialog [press] | bare DLL\n");
    return 2;
  }
  std::string cmd = argv[1];
  if (cmd == "dialog") return Dialog(argc > 2 && std::string(argv[2]) == "press");
  if (cmd == "bare") return argc > 2 ? Bare(argv[2]) : 2;
  HWND host = FindWindowW(carvina::kDemoHostClass, nullptr);
  if (!host) {
    std::fprintf(stderr, "host-ctl: no demo host running\n");
    return 3;
  }
  auto arg = [&](int i) { return i < argc ? std::strtol(argv[i], nullptr, 10) : 0L; };
  UINT msg = 0;
  WPARAM wp = 0;
  LPARAM lp = 0;
  if (cmd == "open") {
    msg = carvina::kCmdOpen;
    wp = static_cast<WPARAM>(arg(2));
    lp = (argc > 3 && std::string(argv[3]) == "nodb") ? 1 : 0;
  } else if (cmd == "close") {
    msg = carvina::kCmdClose;
    wp = static_cast<WPARAM>(arg(2));
  } else if (cmd == "resize") {
    msg = carvina::kCmdResize;
    wp = static_cast<WPARAM>(arg(2));
    lp = static_cast<LPARAM>(arg(3));
  } else if (cmd == "listing") {
    msg = carvina::kCmdListing;
  } else if (cmd == "quit") {
    msg = carvina::kCmdQuit;
  } else {
    std::fprintf(stderr, "host-ctl: unknown command %s\n", cmd.c_str());
    return 2;
  }
  return PostMessageW(host, msg, wp, lp) ? 0 : 4;
}
