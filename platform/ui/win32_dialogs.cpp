// Win32 backend: the message boxes, the input box and the file dialogs.
// The boxes are a small dialog of our own rather than MessageBoxW, which
// can neither name its buttons "&Sim" and "&Não" nor tell the Escape key
// (No) from the close button (Closed).
#ifdef _WIN32

#include "platform/ui/win32_ui.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/ui/entry_guard.h"
#include "platform/ui/win32_window.h"

namespace carvina {
namespace win32 {

namespace {

using namespace dlgtext;

constexpr int kFirstButtonId = 100;
constexpr int kEditId = 99;
// Sizes at 96 pixels per inch; the box scales them to the screen's.
constexpr int kMargin = 12;
constexpr int kButtonHeight = 25;
constexpr int kButtonWidth = 75;
constexpr int kButtonPadding = 24;
constexpr int kButtonGap = 8;
constexpr int kTextMaxWidth = 420;
constexpr int kEditWidth = 280;

struct TButtonDesc {
  std::string Caption;
  TDialogResult Result;
};

struct TBoxDesc {
  std::string Caption;
  std::string Text;
  LPCWSTR Icon = nullptr;  // a system icon, or none
  UINT Beep = MB_OK;
  std::vector<TButtonDesc> Buttons;
  TDialogResult EscapeResult = TDialogResult::Cancel;
  TDialogResult CloseResult = TDialogResult::Cancel;
  bool Input = false;
  std::string Value;  // the input box's text, in and out
  HFONT Font = nullptr;
};

int Code(TDialogResult r) { return static_cast<int>(r) + 10; }
TDialogResult FromCode(INT_PTR c) { return static_cast<TDialogResult>(c - 10); }

// A lone CR breaks the line in the platform's boxes; DrawText wants CR LF.
std::wstring Lines(const std::string& s) {
  std::wstring w = W(s), out;
  for (size_t i = 0; i < w.size(); ++i) {
    out += w[i];
    if (w[i] == L'\r' && (i + 1 >= w.size() || w[i + 1] != L'\n')) out += L'\n';
  }
  return out;
}

HWND Child(HWND dlg, const wchar_t* cls, const std::wstring& text, DWORD style, int id,
           const RECT& r, HFONT font) {
  HWND h = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, dlg,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ModuleInstance(),
                           nullptr);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return h;
}

// Drawn glyphs can reach further than the system measures a text (Wine's
// hinted glyphs run some 3 % wider): every measured width gets this much
// more room, so that nothing is cut at the end.
int Slack(int width) { return width / 16 + 2; }

SIZE Measure(HDC dc, const std::wstring& s, int maxWidth) {
  RECT r{0, 0, maxWidth, 0};
  DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  return {r.right + Slack(r.right), r.bottom};
}

SIZE Extent(HDC dc, const std::wstring& s) {
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
  return size;
}

void Layout(HWND dlg, TBoxDesc& desc) {
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
  desc.Font = CreateFontIndirectW(&ncm.lfMessageFont);
  const std::wstring caption = W(desc.Caption);
  SetWindowTextW(dlg, caption.c_str());

  HDC dc = GetDC(dlg);
  // Every size follows the screen's pixels per inch, and the font's own
  // height where it is larger (a big message font at 96 as well).
  const int dpi = std::max(96, GetDeviceCaps(dc, LOGPIXELSY));
  auto px = [dpi](int at96) { return MulDiv(at96, dpi, 96); };
  HGDIOBJ old = SelectObject(dc, desc.Font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int lineHeight = static_cast<int>(tm.tmHeight);
  const std::wstring text = Lines(desc.Text);
  SIZE ts = Measure(dc, text.empty() ? L" " : text, px(kTextMaxWidth));
  int buttonWidth = px(kButtonWidth);
  for (const TButtonDesc& b : desc.Buttons)
    buttonWidth = std::max<int>(buttonWidth, Extent(dc, W(b.Caption)).cx + Slack(Extent(dc, W(b.Caption)).cx) +
                                                 px(kButtonPadding));
  const int buttonHeight = std::max(px(kButtonHeight), lineHeight + px(10));
  const int editHeight = lineHeight + px(8);
  SelectObject(dc, old);
  // The title bar holds the caption, the close button and the frame's
  // margins: the box is at least that wide.
  HFONT captionFont = CreateFontIndirectW(&ncm.lfCaptionFont);
  old = SelectObject(dc, captionFont);
  const int captionWidth = Extent(dc, caption).cx + Slack(Extent(dc, caption).cx) + GetSystemMetrics(SM_CXSIZE) +
                           GetSystemMetrics(SM_CXSMICON) + px(2 * kMargin);
  SelectObject(dc, old);
  DeleteObject(captionFont);
  ReleaseDC(dlg, dc);

  const int margin = px(kMargin);
  const int iconSize = desc.Icon ? GetSystemMetrics(SM_CXICON) : 0;
  int x = margin, y = margin;
  if (desc.Icon) {
    HWND icon = Child(dlg, L"Static", L"", SS_ICON, -1, {x, y, x + iconSize, y + iconSize}, desc.Font);
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, desc.Icon)), 0);
    x += iconSize + margin;
  }
  const int editWidth = desc.Input ? std::max(px(kEditWidth), static_cast<int>(ts.cx)) : 0;
  const int contentWidth = std::max(static_cast<int>(ts.cx), editWidth);
  const int textTop = desc.Icon ? y + std::max(0, (iconSize - static_cast<int>(ts.cy)) / 2) : y;
  Child(dlg, L"Static", text, SS_LEFT | SS_NOPREFIX, -1, {x, textTop, x + ts.cx, textTop + ts.cy},
        desc.Font);
  y = std::max(textTop + static_cast<int>(ts.cy), y + iconSize);
  if (desc.Input) {
    y += px(6);
    HWND edit = Child(dlg, L"Edit", W(desc.Value), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kEditId,
                      {x, y, x + editWidth, y + editHeight}, desc.Font);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    y += editHeight;
  }
  y += margin;
  const int n = static_cast<int>(desc.Buttons.size());
  const int gap = px(kButtonGap);
  const int rowWidth = n * buttonWidth + (n - 1) * gap;
  const int clientWidth =
      std::max({x + contentWidth + margin, rowWidth + 2 * margin, captionWidth});
  int bx = (clientWidth - rowWidth) / 2;
  for (int i = 0; i < n; ++i) {
    Child(dlg, L"Button", W(desc.Buttons[static_cast<size_t>(i)].Caption),
          WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), kFirstButtonId + i,
          {bx, y, bx + buttonWidth, y + buttonHeight}, desc.Font);
    bx += buttonWidth + gap;
  }
  const int clientHeight = y + buttonHeight + margin;
  SendMessageW(dlg, DM_SETDEFID, kFirstButtonId, 0);

  RECT wr{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&wr, static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_EXSTYLE)));
  const int w = wr.right - wr.left, h = wr.bottom - wr.top;
  // Centred on the screen, as the platform puts its boxes.
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SetWindowPos(dlg, HWND_TOP, work.left + (work.right - work.left - w) / 2,
               work.top + (work.bottom - work.top - h) / 2, w, h, 0);
}

INT_PTR BoxMessage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* desc = reinterpret_cast<TBoxDesc*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      desc = reinterpret_cast<TBoxDesc*>(lp);
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      Layout(dlg, *desc);
      MessageBeep(desc->Beep);
      SetFocus(GetDlgItem(dlg, desc->Input ? kEditId : kFirstButtonId));
      return FALSE;  // we set the focus
    }
    case WM_COMMAND: {
      if (!desc || HIWORD(wp) != BN_CLICKED) return FALSE;
      const int id = LOWORD(wp);
      TDialogResult r;
      if (id == IDCANCEL) {
        r = desc->EscapeResult;
      } else if (id == IDOK) {
        r = desc->Buttons.front().Result;
      } else if (id >= kFirstButtonId && id < kFirstButtonId + static_cast<int>(desc->Buttons.size())) {
        r = desc->Buttons[static_cast<size_t>(id - kFirstButtonId)].Result;
      } else {
        return FALSE;
      }
      if (desc->Input) desc->Value = WindowText(GetDlgItem(dlg, kEditId));
      EndDialog(dlg, Code(r));
      return TRUE;
    }
    case WM_CLOSE:
      // The close button, apart from Escape.
      if (desc) EndDialog(dlg, Code(desc->CloseResult));
      return TRUE;
    case WM_DESTROY:
      if (desc && desc->Font) DeleteObject(desc->Font);
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK BoxProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  INT_PTR r = FALSE;
  RunEntry(nullptr, [&] { r = BoxMessage(dlg, msg, wp, lp); });
  return r;
}

TBoxDesc Box(std::string caption, std::string text, LPCWSTR icon, UINT beep,
             std::vector<TButtonDesc> buttons, TDialogResult onEscape, TDialogResult onClose) {
  TBoxDesc s;
  s.Caption = std::move(caption);
  s.Text = std::move(text);
  s.Icon = icon;
  s.Beep = beep;
  s.Buttons = std::move(buttons);
  s.EscapeResult = onEscape;
  s.CloseResult = onClose;
  return s;
}

TDialogResult RunBox(TBoxDesc& desc) {
  // An empty template: the box lays itself out in WM_INITDIALOG.
  alignas(DWORD) WORD tmpl[16] = {};
  auto* t = reinterpret_cast<DLGTEMPLATE*>(tmpl);
  t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFOREGROUND;
  t->dwExtendedStyle = WS_EX_DLGMODALFRAME;
  INT_PTR r;
  TFocusKeeper focus;
  {
    // The box's loop dispatches the host's messages too.
    TLeaveGuard leave;
    r = DialogBoxIndirectParamW(ModuleInstance(), t, GetActiveWindow(), BoxProc,
                                reinterpret_cast<LPARAM>(&desc));
  }
  if (r <= 0) return desc.CloseResult;
  return FromCode(r);
}

bool FileDialog(bool save, std::string& fileName) {
  std::wstring buf = W(fileName);
  buf.resize(std::max<size_t>(buf.size(), MAX_PATH * 4) + 1, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = GetActiveWindow();
  ofn.lpstrFile = buf.data();
  ofn.nMaxFile = static_cast<DWORD>(buf.size());
  // The platform's default options: no filter, no extension, no overwrite question.
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER | OFN_NOCHANGEDIR;
  BOOL ok;
  TFocusKeeper focus;
  {
    TLeaveGuard leave;
    ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  }
  if (!ok) return false;
  fileName = A(std::wstring(buf.c_str()));
  return true;
}

class TWin32Dialogs : public TUiDialogs {
 public:
  void Notice(const std::string& text) override {
    TBoxDesc s = Box(kNoticeTitle, text, IDI_INFORMATION, MB_ICONINFORMATION,
               {{kOK, TDialogResult::OK}}, TDialogResult::OK, TDialogResult::OK);
    RunBox(s);
  }
  TDialogResult Confirm(const std::string& text) override {
    TBoxDesc s = Box(kConfirmTitle, text, IDI_QUESTION, MB_ICONQUESTION,
               {{kYes, TDialogResult::Yes}, {kNo, TDialogResult::No}}, TDialogResult::No,
               TDialogResult::Closed);
    return RunBox(s);
  }
  void Error(const std::string& text) override {
    TBoxDesc s = Box(kErrorTitle, text, IDI_ERROR, MB_ICONHAND, {{kOK, TDialogResult::OK}},
               TDialogResult::OK, TDialogResult::OK);
    RunBox(s);
  }
  void RawError(const std::string& text) override {
    // The platform's bare box: the system's own title and OK button.
    const std::wstring body = Lines(text);
    TFocusKeeper focus;
    TLeaveGuard leave;
    MessageBoxW(GetActiveWindow(), body.c_str(), nullptr, MB_OK | MB_ICONERROR);
  }
  TDialogResult ConfirmDelete() override {
    TBoxDesc s = Box(kConfirmTitle, kDeleteRecord, IDI_QUESTION, MB_ICONQUESTION,
               {{kOK, TDialogResult::OK}, {kCancel, TDialogResult::Cancel}},
               TDialogResult::Cancel, TDialogResult::Cancel);
    return RunBox(s);
  }
  bool InputBox(const std::string& caption, const std::string& prompt,
                const std::string& defaultText, std::string& text) override {
    TBoxDesc s = Box(caption, prompt, nullptr, MB_OK,
               {{kOK, TDialogResult::OK}, {kCancel, TDialogResult::Cancel}},
               TDialogResult::Cancel, TDialogResult::Cancel);
    s.Input = true;
    s.Value = defaultText;
    s.Beep = static_cast<UINT>(-1);
    if (RunBox(s) != TDialogResult::OK) return false;
    text = s.Value;
    return true;
  }
  bool OpenFile(std::string& fileName) override { return FileDialog(false, fileName); }
  bool SaveFile(std::string& fileName) override { return FileDialog(true, fileName); }
};

}  // namespace

std::unique_ptr<TUiDialogs> CreateWin32Dialogs() { return std::make_unique<TWin32Dialogs>(); }

}  // namespace win32
}  // namespace carvina

#endif  // _WIN32
