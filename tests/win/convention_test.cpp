// convention-test.exe: calls the exports of Carvina.dll exactly as the
// host's toolchain does -- arguments loaded into EAX, EDX and ECX and pushed
// by hand, from a stack of every alignment -- and checks what comes back:
// the results, that each export removed its own stack arguments, that EBX,
// ESI, EDI and EBP survived, that the caller's unmasked x87 control word is
// given back, and what CallProc did with each argument. The program is the
// host: it exports SetLibOpen and ResetLibOpen itself.
//
//   convention-test.exe [path\to\Carvina.dll]
//
// Prints one line per check and "N passed, M failed"; exits 1 on a failure.
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/cp1252.h"
#include "tests/win/check.h"
#include "tools/host/host_callbacks.h"
#include "tools/host/host_string.h"
#include "tools/host/host_text.h"

// One call in the register convention, its registers and stack set from the
// probe_* variables; what the callee left is stored back into them.
extern "C" {
extern void* probe_fn __asm__("probe_fn");
extern std::uint32_t probe_eax __asm__("probe_eax");
extern std::uint32_t probe_edx __asm__("probe_edx");
extern std::uint32_t probe_ecx __asm__("probe_ecx");
extern std::uint32_t probe_pad __asm__("probe_pad");
extern std::uint32_t probe_nstack __asm__("probe_nstack");
extern std::uint32_t probe_stack[8] __asm__("probe_stack");
extern std::uint32_t probe_esp0 __asm__("probe_esp0");
extern std::uint32_t probe_esp1 __asm__("probe_esp1");
extern std::uint32_t probe_result __asm__("probe_result");
extern std::uint32_t probe_ebx __asm__("probe_ebx");
extern std::uint32_t probe_esi __asm__("probe_esi");
extern std::uint32_t probe_edi __asm__("probe_edi");
extern std::uint32_t probe_ebp __asm__("probe_ebp");
void RegisterProbe() __asm__("register_probe");
}

__asm__(R"(
    .data
    .balign 4
probe_fn:     .long 0
probe_eax:    .long 0
probe_edx:    .long 0
probe_ecx:    .long 0
probe_pad:    .long 0
probe_nstack: .long 0
probe_stack:  .fill 8, 4, 0
probe_esp0:   .long 0
probe_esp1:   .long 0
probe_result: .long 0
probe_ebx:    .long 0
probe_esi:    .long 0
probe_edi:    .long 0
probe_ebp:    .long 0

    .text
    .globl register_probe
register_probe:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    # probe_pad words first, so the callee meets every stack alignment.
    movl probe_pad, %ecx
1:  testl %ecx, %ecx
    jz 2f
    pushl $0x0BADF00D
    decl %ecx
    jmp 1b
2:  movl %esp, probe_esp0
    # Stack arguments in declaration order: the last one ends up next to
    # the return address.
    movl probe_nstack, %ecx
    xorl %edx, %edx
3:  cmpl %ecx, %edx
    jae 4f
    pushl probe_stack(,%edx,4)
    incl %edx
    jmp 3b
4:  movl $0x5EB1B1B1, %ebx
    movl $0x5E51A1A1, %esi
    movl $0x5ED1D1D1, %edi
    movl $0x5EBBBBBB, %ebp
    movl probe_eax, %eax
    movl probe_edx, %edx
    movl probe_ecx, %ecx
    call *probe_fn
    movl %esp, probe_esp1
    movl %eax, probe_result
    movl %ebx, probe_ebx
    movl %esi, probe_esi
    movl %edi, probe_edi
    movl %ebp, probe_ebp
    movl probe_esp0, %esp
    movl probe_pad, %ecx
    leal (%esp,%ecx,4), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

using carvina::WindowText;

constexpr std::uint16_t kHostX87 = 0x1332;
constexpr std::uint32_t kHostMxcsr = 0x1900;

using carvina::wincheck::Check;

// A window's or a string's text for a check's detail, which is Windows-1252.
std::string Text(const std::wstring& w) { return carvina::Utf16ToCp1252(w); }

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

void PumpMessages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

struct Outcome {
  std::uint32_t result;
  bool ok;  // stack and saved registers as the convention requires
  std::string detail;
};

// Calls fn with the host's floating-point state, from each of the four
// stack alignments (the side effects happen four times unless once is set).
Outcome Call(void* fn, std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx,
             const std::vector<std::uint32_t>& stack, bool once = false) {
  Outcome out{0, true, ""};
  for (std::uint32_t pad = 0; pad < (once ? 1u : 4u); ++pad) {
    probe_fn = fn;
    probe_eax = eax;
    probe_edx = edx;
    probe_ecx = ecx;
    probe_pad = pad;
    probe_nstack = static_cast<std::uint32_t>(stack.size());
    for (size_t i = 0; i < stack.size(); ++i) probe_stack[i] = stack[i];
    std::uint16_t cw = kHostX87;
    std::uint32_t mx = kHostMxcsr;
    __asm__ __volatile__("fnclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(cw), "m"(mx));
    RegisterProbe();
    std::uint16_t cwAfter, sw;
    std::uint32_t mxAfter;
    __asm__ __volatile__("fnstcw %0\n\tfnstsw %1\n\tstmxcsr %2"
                         : "=m"(cwAfter), "=m"(sw), "=m"(mxAfter));
    std::uint16_t masked = 0x037F;
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(masked));
    out.result = probe_result;
    if (probe_esp1 != probe_esp0)
      out.detail += " ESP moved by " + std::to_string(static_cast<int>(probe_esp1 - probe_esp0));
    if (probe_ebx != 0x5EB1B1B1 || probe_esi != 0x5E51A1A1 || probe_edi != 0x5ED1D1D1 ||
        probe_ebp != 0x5EBBBBBB)
      out.detail += " a callee-saved register changed";
    if ((cwAfter & ~0x40) != kHostX87 || (sw & 0x3F) != 0 || (mxAfter & ~0x3Fu) != kHostMxcsr)
      out.detail += " FPU state not given back: cw=" + Hex(cwAfter) + " sw=" + Hex(sw) +
                    " mxcsr=" + Hex(mxAfter);
    if (!out.detail.empty()) {
      out.ok = false;
      out.detail += " (stack pad " + std::to_string(pad) + ")";
      return out;
    }
  }
  return out;
}

// The host's side of the notices.
std::vector<std::int32_t> gOpened, gClosed;
std::vector<std::uint16_t> gOpenedCw;

// Message boxes the module shows are read and answered from a timer that
// runs inside the box's own message loop.
std::vector<std::pair<std::wstring, std::wstring>> gBoxes;
std::vector<HWND> gAnswered;

BOOL CALLBACK CollectStatic(HWND hwnd, LPARAM lp) {
  wchar_t cls[32];
  GetClassNameW(hwnd, cls, 32);
  if (_wcsicmp(cls, L"Static") == 0) *reinterpret_cast<std::wstring*>(lp) += WindowText(hwnd);
  return TRUE;
}

BOOL CALLBACK AnswerBox(HWND hwnd, LPARAM) {
  wchar_t cls[32];
  GetClassNameW(hwnd, cls, 32);
  if (std::wstring(cls) == L"#32770" && IsWindowVisible(hwnd)) {
    // Once only: the box may still be there at the next tick.
    for (HWND h : gAnswered)
      if (h == hwnd) return TRUE;
    gAnswered.push_back(hwnd);
    std::wstring text;
    EnumChildWindows(hwnd, CollectStatic, reinterpret_cast<LPARAM>(&text));
    gBoxes.emplace_back(WindowText(hwnd), text);
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  return TRUE;
}

void CALLBACK BoxTimer(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), AnswerBox, 0);
}

HWND FindModuleWindow(HWND parent, HWND after = nullptr) {
  // The newest child is on top of its siblings.
  HWND w = GetWindow(parent, GW_CHILD);
  while (w && w == after) w = GetWindow(w, GW_HWNDNEXT);
  return w;
}

bool SameSize(HWND child, HWND parent, std::string& detail) {
  RECT c, p;
  GetWindowRect(child, &c);
  GetClientRect(parent, &p);
  detail = std::to_string(c.right - c.left) + "x" + std::to_string(c.bottom - c.top) +
           " in client " + std::to_string(p.right) + "x" + std::to_string(p.bottom);
  return c.right - c.left == p.right && c.bottom - c.top == p.bottom;
}

std::wstring Bstr(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : L"(null)"; }

}  // namespace

void HostSetLibOpen(std::int32_t moduleId) {
  std::uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  gOpened.push_back(moduleId);
  gOpenedCw.push_back(cw);
}

void HostResetLibOpen(std::int32_t moduleId) { gClosed.push_back(moduleId); }

int main(int argc, char** argv) {
  std::string dllPath = argc > 1 ? argv[1] : "Carvina.dll";
  HMODULE dll = LoadLibraryA(dllPath.c_str());
  Check(dll != nullptr, "Carvina.dll loads", dllPath);
  if (!dll) return 1;
  auto get = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); };
  void* categoryIcon = get("CategoryIcon");
  void* selectIcon = get("SelectIcon");
  void* category = get("Category");
  void* description = get("Description");
  void* newPosition = get("NewPosition");
  void* callProc = get("CallProc");
  const char* names[] = {"CategoryIcon", "SelectIcon", "Category", "Description", "NewPosition", "CallProc"};
  for (int ordinal = 1; ordinal <= 6; ++ordinal) {
    void* byOrdinal = reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)));
    Check(byOrdinal && byOrdinal == get(names[ordinal - 1]),
          std::string("ordinal ") + std::to_string(ordinal) + " is " + names[ordinal - 1]);
  }
  if (!categoryIcon || !selectIcon || !category || !description || !newPosition || !callProc)
    return 1;

  // Garbage in the registers that take no argument.
  Outcome o = Call(categoryIcon, 0xDEAD0001, 0xDEAD0002, 0xDEAD0003, {});
  Check(o.ok && o.result == 8, "CategoryIcon gives 8", std::to_string(o.result) + o.detail);
  o = Call(selectIcon, 0xDEAD0001, 0xDEAD0002, 0xDEAD0003, {});
  Check(o.ok && o.result == 18, "SelectIcon gives 18", std::to_string(o.result) + o.detail);

  struct TextCase {
    const char* name;
    void* fn;
    std::wstring expected;
  } texts[] = {
      {"Description", description, L"Clientes Por Cidade"},
      {"Category", category, L"Relat\u00F3rios"},
  };
  for (const TextCase& t : texts) {
    BSTR var = SysAllocString(L"um texto anterior bem mais comprido");
    o = Call(t.fn, reinterpret_cast<std::uint32_t>(&var), 0xDEAD0002, 0xDEAD0003, {});
    Check(o.ok && Bstr(var) == t.expected,
          std::string(t.name) + " replaces the caller's text",
          Text(Bstr(var)) + o.detail);
    Check(var && SysStringLen(var) == t.expected.size() && var[t.expected.size()] == 0,
          std::string(t.name) + " result is a proper BSTR");
    SysFreeString(var);
    var = nullptr;
    o = Call(t.fn, reinterpret_cast<std::uint32_t>(&var), 0, 0, {});
    Check(o.ok && Bstr(var) == t.expected, std::string(t.name) + " fills an empty variable",
          Text(Bstr(var)) + o.detail);
    SysFreeString(var);
  }

  o = Call(newPosition, 0, 0, 0, {});
  Check(o.ok, "NewPosition before CallProc does nothing", o.detail);

  // A host window to open the module in.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ConventionTestHost";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, L"ConventionTestHost", L"convention test",
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 10, 10, 640,
                                480, nullptr, nullptr, wc.hInstance, nullptr);
  PumpMessages();
  // Any box the module shows is read and answered, so that no start-up
  // can hang the test.
  SetTimer(nullptr, 0, 100, BoxTimer);

  carvina::THostString caption("Teste Convenção"), database("srv:/dados/teste.fdb"),
      user("USUARIO"), password("senha12"), unused8("oitavo argumento ignorado");
  std::vector<char> before[] = {caption.Bytes(), database.Bytes(), user.Bytes(),
                                password.Bytes(), unused8.Bytes()};
  o = Call(callProc, reinterpret_cast<std::uint32_t>(caption.Arg()),
           reinterpret_cast<std::uint32_t>(parent), 4242,
           {0xDEADBEEF, reinterpret_cast<std::uint32_t>(database.Arg()),
            reinterpret_cast<std::uint32_t>(user.Arg()),
            reinterpret_cast<std::uint32_t>(password.Arg()),
            reinterpret_cast<std::uint32_t>(unused8.Arg())},
           true);
  PumpMessages();
  Check(o.ok, "CallProc removes its 20 bytes and keeps the registers", o.detail);
  Check(gOpened == std::vector<std::int32_t>{4242}, "SetLibOpen receives the module number",
        gOpened.empty() ? "not called" : std::to_string(gOpened.back()));
  // The module works with its own control word but gives the host's back
  // whenever it calls the host's code.
  Check(!gOpenedCw.empty() && (gOpenedCw[0] & ~0x40) == kHostX87,
        "SetLibOpen runs with the host's control word", gOpenedCw.empty() ? "" : Hex(gOpenedCw[0]));
  std::vector<char> after[] = {caption.Bytes(), database.Bytes(), user.Bytes(), password.Bytes(),
                               unused8.Bytes()};
  bool untouched = true;
  for (int i = 0; i < 5; ++i) untouched = untouched && before[i] == after[i];
  Check(untouched, "the host's strings are left as they were");
  HWND module = FindModuleWindow(parent);
  Check(module != nullptr, "CallProc opens a child of the parent window");
  if (module) {
    std::string detail;
    Check(WindowText(module) == L"Teste Conven\u00E7\u00E3o", "the caption argument becomes the caption",
          Text(WindowText(module)));
    Check(IsWindowVisible(module) && IsZoomed(module), "the window is visible and maximized");
    Check(SameSize(module, parent, detail), "the window fills the parent", detail);
    LONG style = GetWindowLongW(module, GWL_STYLE);
    Check((style & WS_CHILD) && !(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER)),
          "the window is a borderless child", Hex(static_cast<std::uint32_t>(style)));

    // NewPosition fills the parent again after it has been resized.
    SetWindowPos(parent, nullptr, 0, 0, 500, 380, SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();
    o = Call(newPosition, 0, 0, 0, {}, true);
    PumpMessages();
    Check(o.ok && SameSize(module, parent, detail) && IsWindowVisible(module),
          "NewPosition fills the resized parent", detail + o.detail);

    // A second window: the newer one is the one NewPosition moves.
    carvina::THostString caption2("Segunda");
    o = Call(callProc, reinterpret_cast<std::uint32_t>(caption2.Arg()),
             reinterpret_cast<std::uint32_t>(parent), 77,
             {0, reinterpret_cast<std::uint32_t>(database.Arg()),
              reinterpret_cast<std::uint32_t>(user.Arg()),
              reinterpret_cast<std::uint32_t>(password.Arg()), 0},
             true);
    PumpMessages();
    HWND second = FindModuleWindow(parent);
    Check(o.ok && second && second != module && IsWindow(module),
          "a second CallProc opens a second window");
    Check(gOpened.size() == 2 && gOpened[1] == 77, "SetLibOpen receives the second number");
    SetWindowPos(parent, nullptr, 0, 0, 600, 420, SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();
    Call(newPosition, 0, 0, 0, {}, true);
    PumpMessages();
    std::string d1, d2;
    Check(SameSize(second, parent, d2) && !SameSize(module, parent, d1),
          "NewPosition acts on the newer window only", d1 + " / " + d2);

    // Closing either window reports the newer window's number.
    SendMessageW(module, WM_CLOSE, 0, 0);
    PumpMessages();
    Check(!IsWindow(module) && gClosed == std::vector<std::int32_t>{77},
          "closing the older window reports the newer number");
    SendMessageW(second, WM_CLOSE, 0, 0);
    PumpMessages();
    Check(!IsWindow(second) && gClosed == std::vector<std::int32_t>({77, 77}),
          "closing the newer window calls ResetLibOpen");
    o = Call(newPosition, 0, 0, 0, {});
    Check(o.ok && !FindModuleWindow(parent), "NewPosition after the close does nothing", o.detail);
  }

  // Null texts: an empty caption, user and password; only the length
  // counts, not the NUL.
  {
    carvina::THostString db("srv:/dados/teste.fdbXYZ");
    std::vector<char> raw = db.Bytes();
    std::int32_t shorter = db.Length() - 3;
    std::memcpy(raw.data() + 4, &shorter, 4);
    o = Call(callProc, 0, reinterpret_cast<std::uint32_t>(parent), 5,
             {0, reinterpret_cast<std::uint32_t>(raw.data() + 8), 0, 0, 0}, true);
    PumpMessages();
    HWND w = FindModuleWindow(parent);
    Check(o.ok && w && WindowText(w).empty(), "a null caption gives an empty caption");
    if (w) SendMessageW(w, WM_CLOSE, 0, 0);
    PumpMessages();
  }

  // A start-up that fails: one notice, and the window stays until closed.
  {
    gBoxes.clear();
    gOpened.clear();
    gClosed.clear();
    carvina::THostString cap("Sem banco");
    o = Call(callProc, reinterpret_cast<std::uint32_t>(cap.Arg()),
             reinterpret_cast<std::uint32_t>(parent), 31, {0, 0, 0, 0, 0}, true);
    PumpMessages();
    Check(o.ok, "CallProc returns normally after a failed start-up", o.detail);
    Check(gBoxes.size() == 1 && gBoxes[0].first == L"Informa\u00E7\u00E3o" &&
              gBoxes[0].second == L"M\u00F3dulo iniciando com recursos limitados.",
          "one notice with the start-up text",
          gBoxes.empty() ? "no box" : Text(gBoxes[0].first) + " | " + Text(gBoxes[0].second));
    HWND w = FindModuleWindow(parent);
    Check(w && IsWindowVisible(w) && gOpened == std::vector<std::int32_t>{31},
          "the window stays and the host was told");
    if (w) SendMessageW(w, WM_CLOSE, 0, 0);
    PumpMessages();
    Check(gClosed == std::vector<std::int32_t>{31}, "closing it still calls ResetLibOpen");
  }

  // A parent that is no window: creation fails, the notice is shown, the
  // host hears nothing.
  {
    gBoxes.clear();
    gOpened.clear();
    o = Call(callProc, 0, 0x00BADBAD, 99, {0, reinterpret_cast<std::uint32_t>(database.Arg()), 0, 0, 0},
             true);
    PumpMessages();
    Check(o.ok && gBoxes.size() == 1 && gOpened.empty(),
          "a window that cannot be created: the notice, and no SetLibOpen");
  }

  DestroyWindow(parent);
  return carvina::wincheck::Summary();
}
