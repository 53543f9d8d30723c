// host-ctl.exe: drives a running demo-host.exe from a script.
//
//   host-ctl.exe open ID [nodb]   CallProc with module number ID
//   host-ctl.exe close [N]        close module window N (1 = first opened; default the newest)
//   host-ctl.exe resize W H       resize the host window
//   host-ctl.exe listing          ask the four listing exports again
//   host-ctl.exe quit             close the host
//   host-ctl.exe dialog [press]   print "title<TAB>text" of an open message box
//                                 (UTF-8), pressing its OK button if asked; exit 1 if none
//   host-ctl.exe dialog press TEXT  press the box's button captioned TEXT ("&Sim")
//   host-ctl.exe dialog input TEXT  type TEXT into an input box and press its OK
//   host-ctl.exe dialog where [TEXT]  "x y width height" on the screen of the box's
//                                 button captioned TEXT (of its edit without TEXT)
//   host-ctl.exe bare DLL [DB USER]
//                                 be a host without SetLibOpen / ResetLibOpen: open
//                                 the module (password from CARVINA_HOST_PASSWORD),
//                                 close it, print "ok - ..." lines
//
// Controls of the module's window, found by their component name (NAME,
// or WINDOW/NAME inside the module window named WINDOW), texts in and out
// as UTF-8:
//   host-ctl.exe find NAME        "class<TAB>visible|hidden<TAB>text"; exit 1 if none
//   host-ctl.exe text NAME        the control's text
//   host-ctl.exe items NAME       the lines of a list box or combo box, one a line,
//                                 after a first line "count<TAB>selected index"
//   host-ctl.exe type NAME TEXT   the characters of TEXT, as typed
//   host-ctl.exe key NAME VK      a key (decimal virtual-key code) pressed and released
//   host-ctl.exe click NAME       a click in the middle of the control
//   host-ctl.exe select NAME I    pick line I of a list or combo box, or tab I of a
//                                 page control, as the user would
//   host-ctl.exe tabs NAME        "current<TAB>caption<TAB>caption..." of a page control
//   host-ctl.exe scroll NAME      "min max pos page" of the control's vertical bar
//   host-ctl.exe children NAME    the classes of the control's child windows, one a line
//   host-ctl.exe where NAME [I]   "x y width height" on the screen, for a real mouse
//                                 (xdotool) to aim at: of the control; with I, of tab I
//                                 of a page control, or of line I of a list box or of
//                                 the open list of a combo box
//   host-ctl.exe focus            the name of the control with the keyboard focus (a part of
//                                 a control, as the grid's cell editor, gives the control's);
//                                 "[class]" for a window without a name, "(none)" for no focus
//   host-ctl.exe focus text       the text of the window with the focus (the cell editor's)
//   host-ctl.exe fits box|preview one line per text of the open box or preview: "whole" or
//                                 "cut", its kind (title, button, text), the text, and
//                                 "WxH in WxH" (what it needs in what it has)
//   host-ctl.exe ink NAME Y0 Y1 HEIGHT FACE TEXT
//                                 "drawn=N regular=N bold=N": the near-black pixels in rows
//                                 Y0..Y1 of the control, against TEXT drawn in FACE at
//                                 HEIGHT pixels, regular and bold
//   host-ctl.exe inkwidth NAME    "drawn=N whole=N prefixed=N": how far right the label's
//                                 text is inked, against its whole text's width and the
//                                 width with "&" taken as an accelerator mark
// The report preview (class TCarvinaReportPreview):
//   host-ctl.exe preview [BUTTON] "caption<TAB>page label"; exit 1 if none;
//                                 BUTTON first|prior|next|last|zoomin|zoomout|print|close|
//                                 wholepage|pagewidth|zoom100
//
// Commands are posted, so a modal box the command opens never blocks us.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/control_names.h"
#include "tools/host/host_commands.h"
#include "tools/host/host_string.h"
#include "tools/host/host_text.h"
#include "tools/host/register_call.h"

namespace {

using carvina::Utf8;

// WM_GETTEXT itself: GetWindowText of another process's window gives only
// the caption the system keeps, never an edit's text.
std::wstring Text(HWND hwnd) {
  wchar_t buf[4096] = {};
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_NORMAL,
                           10000, &n))
    return {};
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

struct ChildSearch {
  const wchar_t* cls;
  std::wstring text;  // empty: any
  HWND found = nullptr;
};

BOOL CALLBACK FindChild(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<ChildSearch*>(lp);
  wchar_t cls[64];
  GetClassNameW(hwnd, cls, 64);
  if (_wcsicmp(cls, s->cls) == 0 && (s->text.empty() || Text(hwnd) == s->text)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND ChildOf(HWND parent, const wchar_t* cls, const std::wstring& text) {
  ChildSearch s{cls, text};
  EnumChildWindows(parent, FindChild, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

void PressButton(HWND dlg, HWND button) {
  PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

int PrintRect(const RECT& r);

// action: empty (only print), "press" (OK, or the button captioned arg),
// "input" (arg into the edit, then the first button), "where" (only the
// screen rectangle of the button captioned arg, or of the edit when arg is empty).
int Dialog(const std::wstring& action, const std::wstring& arg) {
  DialogSearch search;
  EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 1;
  if (action == L"where") {
    HWND part = ChildOf(search.found, arg.empty() ? L"Edit" : L"Button", arg);
    if (!part) return 5;
    RECT r;
    GetWindowRect(part, &r);
    return PrintRect(r);
  }
  std::wstring text;
  EnumChildWindows(search.found, CollectStatic, reinterpret_cast<LPARAM>(&text));
  std::string line = Utf8(Text(search.found)) + "\t" + Utf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  HWND box = search.found;
  // Waits until the box is gone, so the next command meets the next box.
  auto gone = [box]() {
    for (int i = 0; i < 400; ++i) {
      if (!IsWindow(box) || !IsWindowVisible(box)) return 0;
      Sleep(50);
    }
    std::fprintf(stderr, "host-ctl: the box is still open\n");
    return 6;
  };
  if (action == L"press" && arg.empty()) {
    PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDOK)));
  } else if (action == L"press") {
    HWND b = ChildOf(search.found, L"Button", arg);
    if (!b) {
      std::fprintf(stderr, "host-ctl: the box has no button %s\n", Utf8(arg).c_str());
      return 5;
    }
    PressButton(search.found, b);
  } else if (action == L"input") {
    HWND edit = ChildOf(search.found, L"Edit", L"");
    if (!edit) {
      std::fprintf(stderr, "host-ctl: the box has no edit\n");
      return 5;
    }
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(arg.c_str()));
    PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  } else {
    return 0;
  }
  return gone();
}

// ---- controls by component name ------------------------------------------

struct NameSearch {
  ATOM name = 0;
  HWND found = nullptr;
};

// The control's window carries its name as a global atom in a window
// property (control_names.h); atoms compare without regard to case.
BOOL CALLBACK FindNamed(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<NameSearch*>(lp);
  if (reinterpret_cast<uintptr_t>(GetPropW(hwnd, carvina::kControlNameProperty)) == s->name) {
    // A visible one wins over one of a hidden window.
    if (!s->found || (IsWindowVisible(hwnd) && !IsWindowVisible(s->found))) s->found = hwnd;
  }
  return TRUE;
}

BOOL CALLBACK SearchTopLevel(HWND hwnd, LPARAM lp) {
  FindNamed(hwnd, lp);
  EnumChildWindows(hwnd, FindNamed, lp);
  return TRUE;
}

HWND Control(const std::wstring& name) {
  // "WINDOW/NAME": the control of that name inside the window named
  // WINDOW, for when two module windows hold controls of the same names.
  const size_t slash = name.find(L'/');
  if (slash != std::wstring::npos) {
    HWND window = Control(name.substr(0, slash));
    NameSearch s;
    s.name = slash + 1 < name.size() ? GlobalFindAtomW(name.c_str() + slash + 1) : 0;
    if (!window || !s.name) return nullptr;
    EnumChildWindows(window, FindNamed, reinterpret_cast<LPARAM>(&s));
    return s.found;
  }
  NameSearch s;
  // No atom of that name: no window has it.
  s.name = name.empty() ? 0 : GlobalFindAtomW(name.c_str());
  if (!s.name) return nullptr;
  EnumWindows(SearchTopLevel, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

std::wstring ClassOf(HWND h) {
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  return cls;
}

void Print(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

// Lines of a list box or a combo box through the wide messages (Wine hands
// UTF-16 back to the ANSI ones across processes).
int Items(HWND h) {
  const bool combo = _wcsicmp(ClassOf(h).c_str(), L"ComboBox") == 0;
  const UINT getCount = combo ? CB_GETCOUNT : LB_GETCOUNT;
  const UINT getLen = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
  const UINT getText = combo ? CB_GETLBTEXT : LB_GETTEXT;
  const UINT getSel = combo ? CB_GETCURSEL : LB_GETCURSEL;
  int n = static_cast<int>(SendMessageW(h, getCount, 0, 0));
  if (n < 0) return 1;
  std::string out = std::to_string(n) + "\t" + std::to_string(SendMessageW(h, getSel, 0, 0)) + "\n";
  for (int i = 0; i < n; ++i) {
    int len = static_cast<int>(SendMessageW(h, getLen, static_cast<WPARAM>(i), 0));
    std::wstring w(static_cast<size_t>(len > 0 ? len : 0) + 1, L'\0');
    int got = static_cast<int>(SendMessageW(h, getText, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(w.data())));
    w.resize(got > 0 ? static_cast<size_t>(got) : 0);
    out += Utf8(w) + "\n";
  }
  Print(out);
  return 0;
}

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM lp) {
  auto* c = reinterpret_cast<std::pair<HWND, std::string>*>(lp);
  // Direct children only: EnumChildWindows also walks their descendants.
  if (GetParent(hwnd) == c->first) c->second += Utf8(ClassOf(hwnd)) + "\n";
  return TRUE;
}

int Children(HWND h) {
  std::pair<HWND, std::string> c{h, {}};
  EnumChildWindows(h, CollectChild, reinterpret_cast<LPARAM>(&c));
  Print(c.second);
  return 0;
}

int PrintRect(const RECT& r) {
  Print(std::to_string(r.left) + " " + std::to_string(r.top) + " " +
        std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top) + "\n");
  return 0;
}

int Inspect(HWND host, const char* what, HWND control, int index = 0, const std::string& more = {});

int Where(HWND h, int index) {
  const std::wstring cls = ClassOf(h);
  RECT r;
  GetWindowRect(h, &r);
  if (_wcsicmp(cls.c_str(), L"SysTabControl32") == 0 && index >= 0) {
    // Tab rectangles are read in the module's own process.
    HWND host = FindWindowW(carvina::kDemoHostClass, nullptr);
    return host ? Inspect(host, "tabrect", h, index) : 3;
  }
  if (_wcsicmp(cls.c_str(), L"ComboBox") == 0) {
    // Its parts are known only in the module's own process.
    HWND host = FindWindowW(carvina::kDemoHostClass, nullptr);
    return host ? Inspect(host, "comborect", h, index) : 3;
  }
  if (_wcsicmp(cls.c_str(), L"ListBox") == 0 && index >= 0) {
    const int height = static_cast<int>(SendMessageW(h, LB_GETITEMHEIGHT, 0, 0));
    const int top = static_cast<int>(SendMessageW(h, LB_GETTOPINDEX, 0, 0));
    RECT client;
    GetClientRect(h, &client);
    MapWindowPoints(h, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    RECT item{client.left, client.top + (index - top) * height, client.right,
              client.top + (index - top + 1) * height};
    return PrintRect(item);
  }
  return PrintRect(r);
}

int Select(HWND h, int index) {
  const std::wstring cls = ClassOf(h);
  if (_wcsicmp(cls.c_str(), L"SysTabControl32") == 0) {
    // Focusing a tab of a plain tab control selects it with its notices.
    PostMessageW(h, TCM_SETCURFOCUS, static_cast<WPARAM>(index), 0);
    return 0;
  }
  const bool combo = _wcsicmp(cls.c_str(), L"ComboBox") == 0;
  SendMessageW(h, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  PostMessageW(GetParent(h), WM_COMMAND,
               MAKEWPARAM(GetDlgCtrlID(h), combo ? CBN_SELCHANGE : LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(h));
  return 0;
}

int Click(HWND h) {
  if (_wcsicmp(ClassOf(h).c_str(), L"Button") == 0) {
    PostMessageW(h, BM_CLICK, 0, 0);
    return 0;
  }
  RECT r;
  GetClientRect(h, &r);
  LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
  PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(h, WM_LBUTTONUP, 0, at);
  return 0;
}

int Type(HWND h, const std::wstring& text) {
  for (wchar_t c : text) PostMessageW(h, WM_CHAR, c, 1);
  return 0;
}

int Key(HWND h, int vk) {
  UINT scan = MapVirtualKeyW(static_cast<UINT>(vk), 0);
  PostMessageW(h, WM_KEYDOWN, static_cast<WPARAM>(vk), 1 | (scan << 16));
  PostMessageW(h, WM_KEYUP, static_cast<WPARAM>(vk), 1 | (scan << 16) | 0xC0000000u);
  return 0;
}

// ---- asking the host's own process ----------------------------------------

std::string gReply;
bool gReplied = false;

LRESULT CALLBACK ReplyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (cds && cds->dwData == carvina::kInspectTag) {
      gReply.assign(static_cast<const char*>(cds->lpData), cds->cbData);
      gReplied = true;
      return TRUE;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

int Inspect(HWND host, const char* what, HWND control, int index, const std::string& more) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ReplyProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"CarvinaHostCtlReply";
  RegisterClassW(&wc);
  HWND reply = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
  char head[64];
  std::snprintf(head, sizeof head, "%s %lx %d", what,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(control)), index);
  std::string request = more.empty() ? std::string(head) : std::string(head) + " " + more;
  COPYDATASTRUCT cds{carvina::kInspectTag, static_cast<DWORD>(request.size()), request.data()};
  DWORD_PTR result = 0;
  SendMessageTimeoutW(host, WM_COPYDATA, reinterpret_cast<WPARAM>(reply),
                      reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 20000, &result);
  DestroyWindow(reply);
  if (!gReplied) return 1;
  Print(gReply + "\n");
  return gReply.rfind("error:", 0) == 0 ? 1 : 0;
}

// ---- the report preview -----------------------------------------------------

int Preview(const std::wstring& button) {
  HWND p = nullptr;
  for (HWND h = FindWindowW(L"TCarvinaReportPreview", nullptr); h;
       h = FindWindowExW(nullptr, h, L"TCarvinaReportPreview", nullptr))
    if (IsWindowVisible(h)) p = h;
  if (!p) return 1;
  Print(Utf8(Text(p)) + "\t" + Utf8(Text(GetDlgItem(p, 120))) + "\n");
  if (button.empty()) return 0;
  static const wchar_t* const kButtons[] = {L"first",  L"prior", L"next",      L"last",
                                            L"zoomin", L"zoomout", L"print",   L"close",
                                            L"wholepage", L"pagewidth", L"zoom100"};
  for (int i = 0; i < 11; ++i) {
    if (button == kButtons[i]) {
      HWND b = GetDlgItem(p, 101 + i);
      PostMessageW(p, WM_COMMAND, MAKEWPARAM(101 + i, BN_CLICKED), reinterpret_cast<LPARAM>(b));
      if (button != L"close") return 0;
      // Closing: wait until the preview has gone.
      for (int k = 0; k < 400 && IsWindow(p) && IsWindowVisible(p); ++k) Sleep(50);
      return IsWindow(p) && IsWindowVisible(p) ? 6 : 0;
    }
  }
  std::fprintf(stderr, "host-ctl: no preview button %s\n", Utf8(button).c_str());
  return 2;
}

HWND PreviewWindow() {
  HWND p = nullptr;
  for (HWND h = FindWindowW(L"TCarvinaReportPreview", nullptr); h;
       h = FindWindowExW(nullptr, h, L"TCarvinaReportPreview", nullptr))
    if (IsWindowVisible(h)) p = h;
  return p;
}

// The focus of the host's window thread, as its own GetFocus sees it.
int Focus(bool text) {
  HWND host = FindWindowW(carvina::kDemoHostClass, nullptr);
  if (!host) return 3;
  GUITHREADINFO gi{};
  gi.cbSize = sizeof gi;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(host, nullptr), &gi)) return 4;
  if (text) {
    if (!gi.hwndFocus) return 1;
    Print(Utf8(Text(gi.hwndFocus)) + "\n");
    return 0;
  }
  if (!gi.hwndFocus) {
    Print("(none)\n");
    return 0;
  }
  for (HWND h = gi.hwndFocus; h; h = GetParent(h)) {
    if (auto atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(GetPropW(h, carvina::kControlNameProperty)))) {
      wchar_t name[256] = {};
      GlobalGetAtomNameW(atom, name, 256);
      Print(Utf8(name) + "\n");
      return 0;
    }
  }
  Print("[" + Utf8(ClassOf(gi.hwndFocus)) + "]\n");
  return 0;
}

int Fits(const std::wstring& what) {
  HWND host = FindWindowW(carvina::kDemoHostClass, nullptr);
  if (!host) return 3;
  HWND w = nullptr;
  if (what == L"preview") {
    w = PreviewWindow();
  } else {
    DialogSearch search;
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
    w = search.found;
  }
  if (!w) return 1;
  return Inspect(host, "fits", w);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// This program exports nothing, so the module's notices find no host
// functions: it must carry on as if they had been called.
int Bare(const char* dllPath, const char* db, const char* dbUser, const char* dbPassword) {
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
  carvina::THostString caption("Sem SetLibOpen"), database(db), user(dbUser), password(dbPassword);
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

int Run(int argc, char** argv, int wargc, wchar_t** wargv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: host-ctl open ID [nodb] | close [N] | resize W H | listing | quit |"
                         " dialog [press [TEXT] | input TEXT] | bare DLL | find|text|items|tabs|scroll|children NAME |"
                         " type NAME TEXT | key NAME VK | click NAME | select NAME I | where NAME | preview [BUTTON]\n");
    return 2;
  }
  auto warg = [&](int i) { return wargv && i < wargc ? std::wstring(wargv[i]) : std::wstring(); };
  std::string cmd = argv[1];
  if (cmd == "dialog") return Dialog(warg(2), warg(3));
  if (cmd == "bare")
    return argc > 2 ? Bare(argv[2], argc > 3 ? argv[3] : "srv:/dados/x.fdb", argc > 4 ? argv[4] : "U",
                           std::getenv("CARVINA_HOST_PASSWORD") ? std::getenv("CARVINA_HOST_PASSWORD") : "P")
                    : 2;
  if (cmd == "preview") return Preview(warg(2));
  if (cmd == "focus") return Focus(warg(2) == L"text");
  if (cmd == "fits") return Fits(warg(2));
  if (cmd == "ink") {
    if (argc < 8) return 2;
    HWND h = Control(warg(2));
    HWND host = FindWindowW(carvina::kDemoHostClass, nullptr);
    if (!h || !host) return 1;
    std::string more = std::string(argv[3]) + " " + argv[4] + " " + argv[5] + " " + argv[6];
    for (int i = 7; i < argc; ++i) more += " " + Utf8(warg(i));
    return Inspect(host, "ink", h, 0, more);
  }
  if (cmd == "find" || cmd == "text" || cmd == "items" || cmd == "type" || cmd == "key" ||
      cmd == "click" || cmd == "select" || cmd == "tabs" || cmd == "scroll" || cmd == "where" ||
      cmd == "children" || cmd == "inkwidth") {
    if (argc < 3) return 2;
    HWND h = Control(warg(2));
    if (!h) {
      std::fprintf(stderr, "host-ctl: no control %s\n", argv[2]);
      return 1;
    }
    if (cmd == "find") {
      Print(Utf8(ClassOf(h)) + "\t" + (IsWindowVisible(h) ? "visible" : "hidden") + "\t" +
            Utf8(Text(h)) + "\n");
      return 0;
    }
    if (cmd == "text") {
      Print(Utf8(Text(h)) + "\n");
      return 0;
    }
    if (cmd == "where") return Where(h, argc > 3 ? std::atoi(argv[3]) : -1);
    if (cmd == "items") return Items(h);
    if (cmd == "children") return Children(h);
    if (cmd == "type") return Type(h, warg(3));
    if (cmd == "key") return Key(h, std::atoi(argc > 3 ? argv[3] : "13"));
    if (cmd == "click") return Click(h);
    if (cmd == "select") return Select(h, std::atoi(argc > 3 ? argv[3] : "0"));
    HWND host = FindWindowW(carvina::kDemoHostClass, nullptr);
    if (!host) return 3;
    return Inspect(host, cmd.c_str(), h);
  }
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

// Several commands in one go, separated by "--" ("click A -- key B 40"):
// their messages reach the host in this order. Stops at the first failure.
int main(int argc, char** argv) {
  // The texts of the arguments as the user wrote them.
  int wargc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
  if (!wargv || wargc != argc) return Run(argc, argv, 0, nullptr);
  int start = 1;
  for (int i = 1; i <= argc; ++i) {
    if (i < argc && std::strcmp(argv[i], "--") != 0) continue;
    // Each segment runs as if it were the whole command line.
    std::vector<char*> a{argv[0]};
    std::vector<wchar_t*> w{wargv[0]};
    for (int j = start; j < i; ++j) {
      a.push_back(argv[j]);
      w.push_back(wargv[j]);
    }
    int rc = Run(static_cast<int>(a.size()), a.data(), static_cast<int>(w.size()), w.data());
    if (rc != 0) return rc;
    start = i + 1;
  }
  return 0;
}
