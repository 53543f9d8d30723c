// A smoke run of the Win32 controls, under Windows or Wine: a host window
// of its own holds a borderless maximized form with one of every control;
// the program then checks from outside, with plain Win32 calls, what an
// end-to-end test relies on (the windows found by component name, the form
// filling its host, typing in capitals, the boxes' answers), one line per
// check through tests/win/check.h. With an argument it keeps the window
// open that many milliseconds for a look or a screenshot.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/db/dataset.h"
#include "platform/ui/backend.h"
#include "platform/ui/control_names.h"
#include "platform/ui/dbctrls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/wait_window.h"
#include "tests/win/check.h"

using namespace carvina;

namespace {

using wincheck::Check;

// Keeps the thread's messages moving for about ms milliseconds: each round empties the queue, then
// sleeps 10 ms so the wait does not burn the processor. Only the clock ends it; a WM_QUIT taken
// from the queue does not.
void Pump(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  MSG m;
  while (GetTickCount() < end) {
    // The null window filter takes messages for every window of this thread, so one pump serves
    // the host, the form and its controls alike.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    Sleep(10);
  }
}

// Carries the atom into EnumChildWindows and the window back out, since the callback gets a single
// LPARAM. A control still null after the walk means no match.
struct TFound {
  ATOM name = 0;
  HWND control = nullptr;
};

// Returning FALSE stops the walk, so the first window with the atom wins and later ones are not
// looked at.
BOOL CALLBACK FindNamed(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<TFound*>(lp);
  // GetPropW gives null for a window without the property, which compares as 0. The atom searched
  // for must therefore not be 0, or the first unnamed window would match; FindByName returns
  // before that can happen.
  if (reinterpret_cast<uintptr_t>(GetPropW(h, kControlNameProperty)) != f->name) return TRUE;
  f->control = h;
  return FALSE;
}

// What an outside test does: the control's window by its component name,
// from the atom its window property holds (control_names.h).
HWND FindByName(HWND top, const wchar_t* name) {
  // A lookup adds no reference to the atom, so searching does not keep a name alive and the later
  // checks that atoms disappear stay meaningful.
  TFound f{GlobalFindAtomW(name)};
  if (!f.name) return nullptr;
  // The walk covers descendants at every depth but not top itself. That is why the searches start
  // at the host: the form is its child and is found like any control.
  EnumChildWindows(top, FindNamed, reinterpret_cast<LPARAM>(&f));
  return f.control;
}

// Everything but WM_DESTROY gets the default handling; the host exists only to be the form's
// foreign parent.
LRESULT CALLBACK HostProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(h, msg, wp, lp);
}

// The form always goes to the constructor, while the parent may be another control, such as a tab
// sheet or a panel; l and t are then relative to that parent. The program keeps plain pointers and
// deletes none of them itself.
template <class T>
T* Make(TForm* form, TControl* parent, const char* name, int l, int t, int w, int h) {
  auto* c = new T(form);
  c->SetName(name);
  c->SetBounds(l, t, w, h);
  c->SetParent(parent);
  return c;
}

// Answers the next box of this caption with a message, from a timer.
struct TAnswer {
  // FindWindowW compares the whole title, and the timer reads this pointer later, so it has to be
  // the exact caption and outlive the call that set it; a literal does both.
  const wchar_t* caption;
  UINT msg;
  WPARAM wp;
};
// A timer callback has no parameter for data of our own, hence a global. It holds one answer, so
// only one box can be waiting at a time.
TAnswer g_answer;
// Runs inside the message loop of the box itself. While the box is not up yet the timer stays set
// and tries again at the next tick; once it is found, the timer is stopped first so that the
// answer goes out once.
void CALLBACK AnswerBox(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = FindWindowW(nullptr, g_answer.caption);
  if (!box) return;
  KillTimer(nullptr, id);
  // Posted, not sent: the callback returns first and the box's loop then takes the answer as it
  // would a user's.
  PostMessageW(box, g_answer.msg, g_answer.wp, 0);
}

// The answer is armed before the box opens, because Confirm does not return until the box has been
// answered.
TDialogResult ConfirmAnswered(UINT msg, WPARAM wp) {
  g_answer = {L"Confirma\u00e7\u00e3o", msg, wp};
  // With no window given, SetTimer ignores the id passed and makes up a new one; AnswerBox
  // receives that id and uses it to stop the timer.
  SetTimer(nullptr, 0, 50, AnswerBox);
  return Dialogs().Confirm("Deseja realmente mudar todas essas cidades para a nova rota?");
}

}  // namespace

int main(int argc, char** argv) {
  // A missing or non-numeric argument gives 0, which skips both holding pauses.
  const int holdMs = argc > 1 ? std::atoi(argv[1]) : 0;
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"SmokeHost";
  // A system colour stands in for a class brush only as its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  RegisterClassW(&wc);
  HWND host = CreateWindowW(L"SmokeHost", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900,
                            650, nullptr, nullptr, wc.hInstance, nullptr);

  auto* form = new TForm();
  form->SetName("FormPrincipal");
  form->SetCaption("Formulário Padrão");
  form->SetBorderStyle(TFormBorderStyle::bsNone);
  form->SetWindowState(TWindowState::wsMaximized);
  // The maximized state has to win over this size: the first checks expect the host's client area,
  // not 604 by 423.
  form->SetClientSize(604, 423);
  form->SetParentWindow(reinterpret_cast<uintptr_t>(host));

  auto* pages = Make<TPageControl>(form, form, "Grupo1", 0, 0, 587, 399);
  auto* tab1 = new TTabSheet(form);
  tab1->SetName("TabSheet1");
  tab1->SetCaption("Cidades");
  // The order of attaching gives the page index: "Cidades" is 0 and "Individual" is 1, as
  // SelectTab uses them below.
  tab1->SetPageControl(pages);
  auto* tab2 = new TTabSheet(form);
  tab2->SetName("TabSheet2");
  tab2->SetCaption("Individual");
  tab2->SetPageControl(pages);

  auto* panel = Make<TPanel>(form, tab1, "Grupo2", 0, 0, 579, 371);
  panel->SetBevelInner(TBevelCut::bvRaised);
  panel->SetBorderStyle(TBorderStyle::bsSingle);
  auto* label = Make<TLabel>(form, panel, "Label1", 8, 8, 200, 16);
  label->SetCaption("Cidade que contenha :");
  auto* edit = Make<TEdit>(form, panel, "Edit1", 8, 26, 200, 22);
  edit->SetCharCase(TEditCharCase::ecUpperCase);
  edit->SetColor(RGBColor(245, 245, 245));
  int enters = 0;
  // The handler holds enters by reference; the form is closed before main returns, so the counter
  // outlives it.
  edit->OnKeyDown = [&](TComponent*, uint16_t& key, TShiftState) {
    if (key == vk::Return) ++enters;
  };

  // Glyphs and names are matched by index, so both arrays must keep the same order and the length
  // of the loop below.
  TGlyph glyphs[] = {TGlyph::ArrowRightRed, TGlyph::ArrowLeftRed, TGlyph::FloppyDisk,
                     TGlyph::FolderOpenYellow, TGlyph::Eraser, TGlyph::Printer,
                     TGlyph::PageArrowRightRed};
  const char* sbNames[] = {"FlatSpeedButton3", "FlatSpeedButton4", "FlatSpeedButton5",
                           "FlatSpeedButton6", "FlatSpeedButton1", "FlatSpeedButton2",
                           "SpeedButton1"};
  int sbClicks = 0;
  for (int i = 0; i < 7; ++i) {
    // Buttons 30 high at a step of 34 leave gaps of 4: the first stands at 56, the last at 56 + 6
    // * 34 = 260.
    auto* sb = Make<TSpeedButton>(form, panel, sbNames[i], 262, 56 + i * 34, 30, 30);
    sb->SetGlyph(glyphs[i]);
    // All seven add to one counter, so a count of 1 later also shows that no other button fired.
    // The handler may use sbClicks only; sb and i end with each pass of the loop.
    sb->OnClick = [&](TComponent*) { ++sbClicks; };
  }

  auto* list = Make<TListBox>(form, panel, "ListBox1", 300, 56, 260, 250);
  list->Items().Add("SP/SAO PAULO");
  list->Items().Add("MG/BELO HORIZONTE");

  // A grid over 100 000 rows, as a search that finds everything.
  auto* ds = new TClientDataSet(form);
  ds->SetName("Qry_Cidades");
  TFieldDef cidade;
  cidade.Name = "CIDADE";
  cidade.DataType = ftString;
  cidade.Size = 30;
  ds->AddPersistentField(cidade, "Qry_CidadesCIDADE");
  TFieldDef uf;
  uf.Name = "UF";
  uf.DataType = ftString;
  uf.Size = 2;
  ds->AddPersistentField(uf, "Qry_CidadesUF");
  ds->CreateDataSet();
  for (int i = 1; i <= 100000; ++i) {
    ds->Append();
    ds->FieldByName("CIDADE").SetAsString("CIDADE " + std::to_string(i));
    ds->FieldByName("UF").SetAsString("SP");
    ds->Post();
  }
  // Filling leaves the cursor at the end; back on row 1, one Down must give RecNo 2.
  ds->First();
  // Set after the filling loop, which has to append; from here the grid on this data set must
  // refuse typing.
  ds->SetReadOnly(true);
  auto* src = new TDataSource(form);
  src->SetDataSet(ds);
  auto* grid = Make<TDBGrid>(form, panel, "DBGrid1", 8, 56, 248, 250);
  TFont bold;
  bold.Bold = true;
  grid->SetTitleFont(bold);
  grid->AddColumn("CIDADE");
  grid->AddColumn("UF");
  grid->SetDataSource(src);

  auto* spin = Make<TSpinEdit>(form, tab2, "STempo", 8, 8, 80, 22);
  spin->SetValue(730);
  auto* combo = Make<TDBLookupComboBox>(form, tab2, "CVendedores", 8, 40, 200, 22);
  // Shares its data source with DBGrid1, so both controls look at the same 100 000 rows.
  combo->SetListSource(src);
  combo->SetKeyField("CIDADE");
  combo->SetListField("UF");
  auto* button = Make<TButton>(form, tab2, "Button1", 8, 80, 75, 25);
  button->SetCaption("Imprimir");

  // The editable grid of the individual list.
  auto* individual = new TClientDataSet(form);
  individual->SetName("CS_Individual");
  TFieldDef codigo;
  codigo.Name = "Codigo";
  codigo.DataType = ftInteger;
  individual->AddPersistentField(codigo).SetDisplayLabel("Código");
  TFieldDef nome;
  nome.Name = "Nome";
  nome.DataType = ftString;
  nome.Size = 50;
  individual->AddPersistentField(nome);
  // Left without rows on purpose of the editing checks: the first character typed in DBGrid2 has
  // to start a record.
  individual->CreateDataSet();
  auto* srcIndividual = new TDataSource(form);
  srcIndividual->SetDataSet(individual);
  auto* grid2 = Make<TDBGrid>(form, tab2, "DBGrid2", 8, 120, 500, 200);
  grid2->AddColumn("Codigo");
  grid2->AddColumn("Nome");
  grid2->SetDataSource(srcIndividual);

  form->Show();
  Pump(300);

  // The form fills the host's client area.
  RECT hc, fr;
  // A client rectangle starts at 0,0, so right and bottom are its size; the window rectangle is in
  // screen coordinates and needs the subtraction.
  GetClientRect(host, &hc);
  GetWindowRect(reinterpret_cast<HWND>(form->Handle()), &fr);
  Check(fr.right - fr.left == hc.right && fr.bottom - fr.top == hc.bottom,
        "the maximized child form fills its host");
  // WS_CAPTION is made of two bits, border and dialog frame; the check fails if either is set.
  Check(!(GetWindowLongPtrW(reinterpret_cast<HWND>(form->Handle()), GWL_STYLE) & WS_CAPTION),
        "the form has no caption bar");
  Check(form->Width() == hc.right, "the form's Width follows the real window");

  // Every control found by name from outside, and by its id.
  const wchar_t* names[] = {L"FormPrincipal", L"Grupo1", L"TabSheet1", L"Grupo2", L"Label1",
                            L"Edit1", L"DBGrid1", L"ListBox1", L"SpeedButton1", L"STempo",
                            L"CVendedores", L"Button1"};
  bool all = true;
  // Some of these stand on the second page, which is not shown yet; the walk visits hidden windows
  // too. Label1 being listed means that a label needs a window of its own as well.
  for (const wchar_t* n : names) {
    HWND h = FindByName(host, n);
    if (!h) {
      std::printf("     not found: %ls\n", n);
      all = false;
    }
  }
  Check(all, "every control's window is found by its name property");
  HWND editWnd = FindByName(host, L"Edit1");
  Check(editWnd == reinterpret_cast<HWND>(edit->Handle()), "the named window is the control's");
  // Global atoms ignore case, so both spellings lead to the same atom and the same window.
  Check(FindByName(host, L"EDIT1") == editWnd, "names are found without regard to case");
  // The names add no windows of their own to the host's tree.
  Check(!GetWindow(editWnd, GW_CHILD) && !GetWindow(reinterpret_cast<HWND>(button->Handle()), GW_CHILD) &&
            !GetWindow(FindByName(host, L"ListBox1"), GW_CHILD),
        "an edit, a button and a list box have no child window");
  button->SetName("Button9");
  Check(FindByName(host, L"Button9") == reinterpret_cast<HWND>(button->Handle()) &&
            !FindByName(host, L"Button1"),
        "a renamed control is found by its new name only");
  button->SetName("Button1");
  // Global atoms are counted by reference: one reference left over from the rename would keep
  // "Button9" findable.
  Check(FindByName(host, L"Button1") == reinterpret_cast<HWND>(button->Handle()) &&
            !GlobalFindAtomW(L"Button9"),
        "renaming gives the former name's atom back");
  // GetDlgItem looks at direct children only, so it is asked of the edit's own parent, not of the
  // host or the form.
  Check(GetDlgItem(GetParent(editWnd), ControlIdForName("Edit1")) == editWnd,
        "GetDlgItem finds the control by ControlIdForName");

  // Typing in the upper-case edit, then Enter.
  SetFocus(editWnd);
  Pump(50);
  Check(form->ActiveControl() == edit, "the focused edit is the form's active control");
  // Sent straight to the window procedure, the characters need no pump. The ã makes sure that
  // capitals work beyond plain ASCII letters.
  for (wchar_t c : std::wstring(L"s\u00e3o paulo")) SendMessageW(editWnd, WM_CHAR, c, 0);
  Check(edit->Text() == "SÃO PAULO", "typed letters become capitals");
  // A key sent this way skips TranslateMessage, so no WM_CHAR follows it and only the key handler
  // is tried.
  SendMessageW(editWnd, WM_KEYDOWN, VK_RETURN, 0);
  Check(enters == 1, "Enter reaches OnKeyDown with key 13");

  // The grid reads only what is on screen.
  HWND gridWnd = FindByName(host, L"DBGrid1");
  // Invalidating and updating paints the grid at once, before the keys below, without waiting for
  // the message loop.
  InvalidateRect(gridWnd, nullptr, TRUE);
  UpdateWindow(gridWnd);
  SetFocus(gridWnd);
  SendMessageW(gridWnd, WM_KEYDOWN, VK_DOWN, 0);
  Check(ds->RecNo() == 2, "Down in the grid moves the cursor");
  SendMessageW(gridWnd, WM_CHAR, L'X', 0);
  Check(ds->State() == dsBrowse && !grid->EditorMode(), "the read-only grid refuses typing");
  SendMessageW(gridWnd, WM_VSCROLL, SB_BOTTOM, 0);
  Check(ds->RecNo() == 100000, "the scroll bar reaches the last row");
  // A loose bound: the grid is 250 pixels high and shows few rows, so any top row near the end
  // passes, whatever the row height.
  Check(grid->TopRow() > 99000, "the last row is in view");

  // Picture buttons click without taking the focus.
  HWND sbWnd = FindByName(host, L"SpeedButton1");
  // Press and release both fall at 5,5, inside the 30 by 30 button, which makes them one click.
  SendMessageW(sbWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(sbWnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  Check(sbClicks == 1 && GetFocus() != sbWnd, "a picture button clicks and takes no focus");

  // The list box's selection from the real control.
  HWND listWnd = FindByName(host, L"ListBox1");
  // LB_SETCURSEL changes the selection without telling the parent, so the LBN_SELCHANGE that a
  // user's click would cause is sent by hand next.
  SendMessageW(listWnd, LB_SETCURSEL, 1, 0);
  SendMessageW(GetParent(listWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(listWnd), LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(listWnd));
  Check(list->ItemIndex() == 1, "the list box reports the selected line");
  list->Items().Delete(1);
  Check(SendMessageW(listWnd, LB_GETCOUNT, 0, 0) == 1 && list->ItemIndex() == -1,
        "deleting the selected line leaves nothing selected");

  // Tabs.
  pages->SelectTab(1);
  Pump(50);
  Check(IsWindowVisible(reinterpret_cast<HWND>(tab2->Handle())) &&
            !IsWindowVisible(reinterpret_cast<HWND>(tab1->Handle())),
        "only the active page shows");
  HWND spinWnd = FindByName(host, L"STempo");
  SetFocus(spinWnd);
  SendMessageW(spinWnd, WM_KEYDOWN, VK_UP, 0);
  Check(spin->Value() == 731, "the spin edit's Up arrow key steps the value");

  // Editing in place: the first character opens the editor, Down saves and appends.
  HWND grid2Wnd = FindByName(host, L"DBGrid2");
  SetFocus(grid2Wnd);
  SendMessageW(grid2Wnd, WM_CHAR, L'7', 0);
  // The editor has no name to search by; it is reached as the window that took the focus.
  HWND editor = GetFocus();
  Check(grid2->EditorMode() && editor != grid2Wnd && GetParent(editor) == grid2Wnd,
        "typing in the grid opens the in-place editor with the focus");
  // Goes to the editor's window, not the grid's; with the 7 that opened it the text is "72".
  SendMessageW(editor, WM_CHAR, L'2', 0);
  Check(grid2->EditorText() == "72", "the editor's typing reaches the grid");
  // The focus is now in a child window of the grid, yet the form must still name the grid.
  Check(form->ActiveControl() == grid2, "the grid stays the active control while editing");
  SendMessageW(editor, WM_KEYDOWN, VK_DOWN, 0);
  // The count is 1 while the state is dsInsert: the appended row does not count until it is
  // posted.
  Check(individual->RecordCount() == 1 && individual->State() == dsInsert,
        "Down saves the row and appends a new one");
  // The focus is asked for again, since the move to the new row may have changed the window that
  // holds it.
  SendMessageW(GetFocus(), WM_KEYDOWN, VK_UP, 0);
  individual->First();
  Check(individual->State() == dsBrowse && individual->RecordCount() == 1 &&
            individual->FieldByName("Codigo").AsInteger() == 72,
        "Up drops the untouched new row");

  // The confirmation: Escape answers No, the close button is its own answer.
  Check(ConfirmAnswered(WM_COMMAND, IDCANCEL) == TDialogResult::No, "Escape answers No");
  // WM_CLOSE must stay distinct from Escape: the caller can tell a dismissed box from a No.
  Check(ConfirmAnswered(WM_CLOSE, 0) == TDialogResult::Closed, "the close button gives Closed");
  Check(ConfirmAnswered(WM_COMMAND, MAKEWPARAM(100, BN_CLICKED)) == TDialogResult::Yes,
        "the first button is &Sim");

  // The wait window.
  {
    // The inner braces end this object's life before the check that its window is gone.
    TWaitWindow wait;
    wait.Show();
    HWND w = FindWindowW(L"CarvinaWait", L"Aguarde...");
    RECT r{};
    GetWindowRect(w, &r);
    // On a screen 1080 high the top must be 980. The handle is tested first, so a window that was
    // not found fails here.
    Check(w && IsWindowVisible(w) && r.left == 10 &&
              r.top == GetSystemMetrics(SM_CYSCREEN) - 100 && r.right - r.left == 300 &&
              r.bottom - r.top == 40,
          "the wait window stands at its place");
    Check((GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, "the wait window is topmost");
    // Half the time is spent on the wait window and the full time on the form later: 2000 holds
    // for 1000, then 2000 ms.
    if (holdMs) Pump(static_cast<DWORD>(holdMs) / 2);
  }
  Check(!FindWindowW(L"CarvinaWait", L"Aguarde..."), "the wait window goes with its owner");

  pages->SelectTab(0);
  if (holdMs) Pump(static_cast<DWORD>(holdMs));

  // Closing frees the form from the message loop.
  form->OnClose = [](TComponent*, TCloseAction& a) { a = TCloseAction::caFree; };
  // Taken before closing, because the form object is freed by then and can no longer be asked for
  // its handle.
  HWND formWnd = reinterpret_cast<HWND>(form->Handle());
  SendMessageW(formWnd, WM_CLOSE, 0, 0);
  // The release happens in the message loop, so without this pump the window could still exist at
  // the check.
  Pump(100);
  Check(!IsWindow(formWnd), "the released form is gone");
  // Global atoms are shared by the whole session, so another program holding these names at the
  // same time would fail this check.
  Check(!GlobalFindAtomW(L"CVendedores") && !GlobalFindAtomW(L"FormPrincipal"),
        "the names' atoms go with the windows");

  DestroyWindow(host);
  return wincheck::Summary();
}

#endif  // _WIN32
