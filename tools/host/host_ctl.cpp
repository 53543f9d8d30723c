// host-ctl.exe: drives a running demo-host.exe from a script.
//
//   host-ctl.exe open ID [nodb]   CallProc with module number ID
//   host-ctl.exe close [N]        close module window N (1 = first opened; default the newest)
//   host-ctl.exe resize W H       resize the host window
//   host-ctl.exe listing          ask the four listing exports again
//   host-ctl.exe quit             close the host
//   host-ctl.exe dialog           print "title<TAB>text" of an open message box
//                                 (UTF-8) and press its OK button; exit 1 if none
//
// Commands are posted, so a modal box the command opens never blocks us.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/host/host_commands.h"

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

int Dialog() {
  DialogSearch search;
  EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 1;
  std::wstring text;
  EnumChildWindows(search.found, CollectStatic, reinterpret_cast<LPARAM>(&text));
  std::string line = Utf8(Text(search.found)) + "\t" + Utf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDOK)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: host-ctl open ID [nodb] | close [N] | resize W H | listing | quit | dialog\n");
    return 2;
  }
  std::string cmd = argv[1];
  if (cmd == "dialog") return Dialog();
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
