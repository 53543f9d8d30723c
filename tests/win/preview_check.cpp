// preview-check.exe: the report preview under Windows or Wine, from the
// host's side. The program stands for a host that runs with its own x87
// control word (0x1372, exceptions unmasked) and MXCSR, opens the preview
// and drives it from a timer of its own, which the preview's message loop
// runs between messages. It checks that every message of the preview's
// windows runs with the module's control words and hands the host's back,
// that a window procedure that throws neither ends the program nor lets
// the exception into the loop but reaches the unhandled-error handler and
// the error log, that a stale window class of the same name is replaced,
// and the zoom and the keys. Prints "ok - " / "not ok - " lines and
// "N passed, M failed"; exits 1 on a failure. With --hold it only opens
// the preview of the same pages and waits for a person (or xdotool).
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/sys/error_log.h"
#include "platform/report/preview_win32.h"
#include "platform/report/rows.h"
#include "platform/sys/cp1252.h"
#include "platform/ui/entry_guard.h"
#include "platform/ui/forms.h"
#include "reports/Relatorio.h"
#include "tests/win/check.h"

using namespace carvina;

namespace {

constexpr uint16_t kHostX87 = 0x1372;
constexpr uint32_t kHostMxcsr = 0x1900;
constexpr char kThrown[] = "Falha provocada na visualização";

using wincheck::Check;

struct Words {
  uint16_t cw;
  uint32_t mxcsr;
};

Words Current() {
  Words w;
  __asm__ __volatile__("fnstcw %0\n\tstmxcsr %1" : "=m"(w.cw), "=m"(w.mxcsr));
  return w;
}

void SetHostWords() {
  uint16_t cw = kHostX87;
  uint32_t mx = kHostMxcsr;
  __asm__ __volatile__("fnclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(cw), "m"(mx));
}

bool IsHost(Words w) { return w.cw == kHostX87 && (w.mxcsr & ~0x3Fu) == kHostMxcsr; }

std::string Hex(Words w) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "cw=%04X mxcsr=%08X", w.cw, static_cast<unsigned>(w.mxcsr));
  return buf;
}

// What the probe saw inside the preview's messages.
int gMessages = 0;
int gInsideWrong = 0;
Words gInsideFirstWrong{};
UINT gThrowOn = 0;
HWND gThrowWindow = nullptr;

void Probe(HWND window, UINT message) {
  ++gMessages;
  const Words w = Current();
  if (w.cw != TEntryGuard::kModuleControlWord || w.mxcsr != TEntryGuard::kModuleMxcsr) {
    if (gInsideWrong++ == 0) gInsideFirstWrong = w;
  }
  if (gThrowOn && message == gThrowOn && window == gThrowWindow) throw std::runtime_error(kThrown);
}

// The error handler a module installs: it logs what reached it.
int gHandled = 0;
std::string gHandledMessage;

// A class of the preview's name that an earlier load left behind.
int gStaleCalls = 0;
LRESULT CALLBACK StaleProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ++gStaleCalls;
  return DefWindowProcW(h, msg, wp, lp);
}

std::wstring ExeFolder() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::string ReadFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Text(HWND h) {
  wchar_t buf[256] = {};
  GetWindowTextW(h, buf, 256);
  return Utf16ToCp1252(buf);
}

int Percent(HWND preview) { return std::atoi(Text(GetDlgItem(preview, idPreviewZoomLabel)).c_str()); }

// Sends one message as the host would and checks the words it gets back.
int gSent = 0, gSentWrong = 0;
std::string gSentFirstWrong;
void Send(HWND h, UINT msg, WPARAM wp, LPARAM lp, const char* what) {
  SetHostWords();
  SendMessageW(h, msg, wp, lp);
  const Words w = Current();
  ++gSent;
  if (!IsHost(w) && gSentWrong++ == 0) gSentFirstWrong = std::string(what) + ": " + Hex(w);
}

void Command(HWND preview, int id, const char* what) {
  Send(preview, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(preview, id)), what);
}

int gTicks = 0, gTicksWrong = 0;
std::string gTickFirstWrong;
int gStep = 0;
std::wstring gLog;

void CALLBACK Drive(HWND, UINT, UINT_PTR, DWORD) {
  // Between messages the preview's loop gives the host its words back.
  const Words at = Current();
  ++gTicks;
  if (!IsHost(at) && gTicksWrong++ == 0) gTickFirstWrong = Hex(at);
  SetHostWords();
  HWND preview = FindWindowW(kPreviewWindowClass, nullptr);
  if (!preview || !IsWindowVisible(preview)) return;
  HWND page = GetDlgItem(preview, idPreviewPage);
  HWND label = GetDlgItem(preview, idPreviewPageLabel);
  switch (gStep++) {
    case 0: {
      const std::string zoom = Text(GetDlgItem(preview, idPreviewZoomLabel));
      Check(zoom.size() > 2 && zoom.substr(zoom.size() - 2) == " %" && Percent(preview) > 0 && Percent(preview) < 100,
            "the preview opens on the whole page, its zoom shown in percent", zoom);
      Check(Text(label) == "Página 1 de 2", "the page label counts the pages", Text(label));
      Check(gStaleCalls == 0, "a stale window class of the preview's name is replaced",
            std::to_string(gStaleCalls) + " messages went to the stale class");
      break;
    }
    case 1: {
      const int whole = Percent(preview);
      Command(preview, idPreviewZoom100, "100 %");
      Check(Percent(preview) == 100, "\"100 %\" zooms to 100 %", std::to_string(Percent(preview)));
      Command(preview, idPreviewZoomIn, "Zoom +");
      Check(Percent(preview) == 125, "\"Zoom +\" zooms in by a quarter", std::to_string(Percent(preview)));
      Command(preview, idPreviewZoomOut, "Zoom -");
      Command(preview, idPreviewPageWidth, "Largura");
      RECT rc;
      GetClientRect(page, &rc);
      const int width = static_cast<int>((rc.right - 20) / 210.0 * 25.4 / 96 * 100 + 0.5);
      Check(Percent(preview) > whole && std::abs(Percent(preview) - width) <= 1,
            "\"Largura\" fits the page's width", std::to_string(Percent(preview)) + " % for " + std::to_string(width));
      Command(preview, idPreviewNext, "Próxima");
      Check(Text(label) == "Página 2 de 2", "\"Próxima\" shows the next page", Text(label));
      Send(page, WM_KEYDOWN, VK_PRIOR, 0, "PgUp");
      Check(Text(label) == "Página 1 de 2", "PgUp shows the page before", Text(label));
      Send(page, WM_VSCROLL, SB_PAGEDOWN, 0, "WM_VSCROLL");
      Send(page, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0, "WM_MOUSEWHEEL");
      SetHostWords();
      SetWindowPos(preview, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
      Send(page, WM_SIZE, 0, MAKELPARAM(600, 400), "WM_SIZE");
      SetHostWords();
      RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      Command(preview, idPreviewWholePage, "Página inteira");
      Check(Percent(preview) < 100, "\"Página inteira\" goes back to the whole page", std::to_string(Percent(preview)));
      SetHostWords();
      RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      const Words after = Current();
      Check(IsHost(after), "a paint of the page gives the host its control words back", Hex(after));
      break;
    }
    case 2: {
      // A window procedure that throws: once in a command, once in a paint.
      const int handledBefore = gHandled;
      gThrowOn = WM_COMMAND;
      gThrowWindow = preview;
      Command(preview, idPreviewNext, "a throwing command");
      gThrowOn = WM_PAINT;
      gThrowWindow = page;
      SetHostWords();
      RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      const Words after = Current();
      const bool validated = !GetUpdateRect(page, nullptr, FALSE);
      gThrowOn = 0;
      Check(gHandled == handledBefore + 2 && gHandledMessage == kThrown,
            "what a window procedure of the preview throws reaches the module's error handler",
            std::to_string(gHandled - handledBefore) + " times, \"" + gHandledMessage + "\"");
      Check(IsHost(after), "the host gets its control words back after a window procedure threw", Hex(after));
      const std::string log = ReadFile(gLog);
      Check(log.find(kThrown) != std::string::npos, "the error is written to XIRError.log", log.substr(0, 200));
      Check(Text(label) == "Página 1 de 2", "the throwing command did nothing", Text(label));
      Command(preview, idPreviewNext, "Próxima after the error");
      Check(Text(label) == "Página 2 de 2", "the preview works on after the error", Text(label));
      Check(validated, "a paint that threw leaves the page validated, not painted again and again");
      break;
    }
    case 3:
      // The person's Esc, through the preview's own loop.
      SetFocus(page);
      PostMessageW(page, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
      break;
    default:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool hold = argc > 1 && std::string(argv[1]) == "--hold";
  gLog = ExeFolder() + L"XIRError.log";
  DeleteFileW(gLog.c_str());

  // The class an earlier load of the module left: same name, same instance.
  WNDCLASSEXW stale{};
  stale.cbSize = sizeof stale;
  stale.lpfnWndProc = StaleProc;
  stale.hInstance = GetModuleHandleW(nullptr);
  stale.lpszClassName = kPreviewWindowClass;
  RegisterClassExW(&stale);

  Application().SetOnException([](TComponent*, const Exception& e) {
    ++gHandled;
    gHandledMessage = e.Message();
    WriteErrorLog(e.Message(), e.ClassName(), "Relação por Cidade", "");
  });
  SetPreviewMessageProbe(Probe);

  // Two pages of the city layout.
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 80; ++i)
    rows.push_back({std::to_string(i), "CLIENTE " + std::to_string(i), "RUA " + std::to_string(i), "CENTRO",
                    i <= 40 ? "SÃO JOSÉ" : "CONCEIÇÃO", "SP", "(11) 5555-0000"});
  TTableRows clientes({"CODIGO", "NOME_RAZAO", "ENDERECO", "BAIRRO", "CIDADE", "UF", "TELEFONE_COMERCIAL"}, rows);
  TTableRows individual({"Codigo", "Nome", "Endereco", "Bairro", "Cidade", "UF", "Telefone"}, {});
  Tform_Relatorio form(nullptr, &clientes, &individual);
  TPreparedReport report = form.QuickRep1->Prepare();

  if (hold) {
    TWin32Previewer().Preview(report);
    std::printf("closed\n");
    return 0;
  }
  SetHostWords();
  const UINT_PTR timer = SetTimer(nullptr, 0, 150, Drive);
  TWin32Previewer previewer;
  bool threw = false;
  try {
    previewer.Preview(report);
  } catch (...) {
    threw = true;
  }
  const Words back = Current();
  KillTimer(nullptr, timer);
  SetPreviewMessageProbe(nullptr);

  Check(!threw, "the preview returns without an error");
  Check(gStep >= 4, "Esc closes the preview", "the preview closed at step " + std::to_string(gStep));
  Check(!IsWindow(FindWindowW(kPreviewWindowClass, nullptr)), "the preview's window is gone once it returns");
  Check(IsHost(back), "the host has its control words when the preview returns", Hex(back));
  Check(gMessages > 20 && gInsideWrong == 0,
        "every message of the preview's windows runs with the module's control words",
        std::to_string(gInsideWrong) + " of " + std::to_string(gMessages) + " did not, first " + Hex(gInsideFirstWrong));
  Check(gSent > 10 && gSentWrong == 0, "the host has its control words back after every message it sends",
        std::to_string(gSentWrong) + " of " + std::to_string(gSent) + ", first " + gSentFirstWrong);
  Check(gTicks >= 4 && gTicksWrong == 0,
        "the host has its control words between the messages the preview's loop dispatches",
        std::to_string(gTicksWrong) + " of " + std::to_string(gTicks) + ", first " + gTickFirstWrong);

  // The folder is the host's: leave no log of ours in it.
  DeleteFileW(gLog.c_str());
  return wincheck::Summary();
}

#endif  // _WIN32
