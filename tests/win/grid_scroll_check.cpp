// The Win32 data grid scrolled sideways as a person scrolls it, under Wine:
// clicks on the bar's right arrow and a drag of its box to the far end stop
// where the last column ends inside the grid, instead of going on into an
// empty area with the last column alone at the left. Checked on the real
// grid window in a host window of its own.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "platform/db/dataset.h"
#include "platform/ui/dbctrls.h"
#include "platform/ui/forms.h"
#include "tests/win/check.h"

using namespace carvina;
using carvina::wincheck::Check;

namespace {

void Pump() {
  MSG m;
  for (int i = 0; i < 20; ++i) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    Sleep(10);
  }
}

// The first column shown: the bar's position.
int FirstShown(HWND grid) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(grid, SB_HORZ, &si);
  return si.nPos;
}

// Where the grid stands scrolled from column `first`: whether its last
// column ends inside the client area and whether the column before `first`
// would have fitted too (then the grid went further than it needed).
std::string Stop(TDBGrid& g, HWND grid, int first, bool& ends, bool& tooFar) {
  RECT client;
  GetClientRect(grid, &client);
  int used = 0;
  for (int c = first; c < g.ColumnCount(); ++c) used += g.ColumnWidth(c) + 1;
  ends = used <= client.right;
  tooFar = first > 0 && used + g.ColumnWidth(first - 1) + 1 <= client.right;
  return "first column " + std::to_string(first) + ", columns from it " + std::to_string(used) +
         " px in " + std::to_string(client.right) + " px";
}

}  // namespace

int main() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"GridScrollHost";
  RegisterClassW(&wc);
  HWND host = CreateWindowW(L"GridScrollHost", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700,
                            500, nullptr, nullptr, wc.hInstance, nullptr);
  auto* form = new TForm();
  form->SetName("FormPrincipal");
  form->SetBorderStyle(TFormBorderStyle::bsNone);
  form->SetParentWindow(reinterpret_cast<uintptr_t>(host));
  form->SetClientSize(600, 400);

  // The individual list's columns: a code, wide texts, short ones.
  auto* ds = new TClientDataSet(form);
  const char* names[] = {"Codigo", "Nome", "Endereco", "Bairro", "Cidade", "UF", "CEP", "Telefone"};
  for (const char* n : names) {
    TFieldDef d;
    d.Name = n;
    d.DataType = ftString;
    d.Size = 20;
    ds->AddPersistentField(d);
  }
  ds->CreateDataSet();
  for (int r = 0; r < 3; ++r) {
    ds->Append();
    for (const char* n : names) ds->FieldByName(n).SetAsString(std::string(n) + " " + std::to_string(r));
    ds->Post();
  }
  ds->First();
  auto* src = new TDataSource(form);
  src->SetDataSet(ds);
  auto* grid = new TDBGrid(form);
  grid->SetName("DBGrid2");
  grid->SetParent(form);
  grid->SetBounds(8, 8, 563, 296);
  for (const char* n : names) {
    TColumn& col = grid->AddColumn(n);
    if (std::string(n) == "Endereco" || std::string(n) == "Bairro" || std::string(n) == "Cidade") col.Width = 250;
  }
  grid->SetDataSource(src);
  form->Show();
  Pump();
  HWND h = reinterpret_cast<HWND>(grid->Handle());

  bool ends = false, tooFar = false;
  for (int i = 0; i < 3 * grid->ColumnCount(); ++i) {
    SendMessageW(h, WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), 0);
    Pump();
  }
  std::string at = Stop(*grid, h, FirstShown(h), ends, tooFar);
  Check(ends && !tooFar, "the right arrow of the grid's bar stops where the last column ends", at);

  // The bar's box dragged to its far end.
  SendMessageW(h, WM_HSCROLL, MAKEWPARAM(SB_LINELEFT, 0), 0);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(h, SB_HORZ, &si);
  at = Stop(*grid, h, si.nMax, ends, tooFar);
  Check(ends && !tooFar, "the far end of the grid's bar is where the last column ends", at);

  // The last column picked from the keyboard shows it whole too.
  for (int i = 0; i < 3 * grid->ColumnCount(); ++i) SendMessageW(h, WM_HSCROLL, MAKEWPARAM(SB_LINELEFT, 0), 0);
  Pump();
  Check(FirstShown(h) == 0, "the left arrow scrolls back to the first column",
        "first column " + std::to_string(FirstShown(h)));
  grid->PressKey(vk::End);
  Pump();
  at = Stop(*grid, h, FirstShown(h), ends, tooFar);
  Check(ends, "End shows the last column whole", at);

  delete form;
  DestroyWindow(host);
  return carvina::wincheck::Summary();
}
