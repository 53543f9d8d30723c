// The data grid and the lookup combo box: their editing and lookup rules
// over a dataset, the same under every backend.
#include "platform/ui/dbctrls.h"

#include <algorithm>

#include "platform/ui/backend.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"

namespace carvina {

// ---- TDataLink ---------------------------------------------------------------

TDataLink::TDataLink(Handler onEvent) : onEvent_(std::move(onEvent)) {}

TDataLink::~TDataLink() {
  // The dataset is still there only while the source still names it.
  if (bound_ && source_ && source_->DataSet() == bound_) bound_->RemoveListener(listenerId_);
  if (token_) token_->link = nullptr;
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (bound_ && source_ && source_->DataSet() == bound_) bound_->RemoveListener(listenerId_);
  if (token_) token_->link = nullptr;
  token_.reset();
  bound_ = nullptr;
  source_ = source;
  DataSet();
}

TDataSet* TDataLink::DataSet() {
  TDataSet* ds = source_ ? source_->DataSet() : nullptr;
  if (ds != bound_) Bind(ds);
  return ds;
}

void TDataLink::Bind(TDataSet* ds) {
  // The old dataset may be gone: its listener is made harmless, not removed.
  if (token_) token_->link = nullptr;
  token_.reset();
  bound_ = ds;
  listenerId_ = -1;
  if (!ds) return;
  token_ = std::make_shared<Token>(Token{this});
  listenerId_ = ds->AddListener([tok = token_](TDataEvent e) {
    if (tok->link) tok->link->onEvent_(e);
  });
}

// ---- TDBGrid: columns ------------------------------------------------------------------

TDBGrid::TDBGrid(TComponent* owner)
    : TControl(owner, TControlKind::DBGrid), link_([this](TDataEvent e) { DataEvent(e); }) {
  SetTabStop(true);
  SetColor(clWindow);
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::SetDataSource(TDataSource* s) {
  link_.SetDataSource(s);
  HideEditor();
  Peer().ItemsChanged();
}

TColumn& TDBGrid::AddColumn(const std::string& fieldName) {
  columns_.push_back(TColumn{});
  columns_.back().FieldName = fieldName;
  Peer().ItemsChanged();
  return columns_.back();
}

int TDBGrid::ColumnCount() {
  if (!columns_.empty()) return static_cast<int>(columns_.size());
  TDataSet* ds = DataSet();
  return ds ? ds->FieldCount() : 0;
}

TField* TDBGrid::ColumnField(int col) {
  TDataSet* ds = DataSet();
  if (!ds || col < 0 || col >= ColumnCount()) return nullptr;
  if (columns_.empty()) return &ds->Fields(col);
  return ds->FindField(columns_[static_cast<size_t>(col)].FieldName);
}

std::string TDBGrid::ColumnTitle(int col) {
  if (col >= 0 && col < static_cast<int>(columns_.size()) &&
      !columns_[static_cast<size_t>(col)].TitleCaption.empty())
    return columns_[static_cast<size_t>(col)].TitleCaption;
  if (TField* f = ColumnField(col)) return f->DisplayLabel();
  if (col >= 0 && col < static_cast<int>(columns_.size()))
    return columns_[static_cast<size_t>(col)].FieldName;
  return {};
}

const TFont& TDBGrid::ColumnFont(int col) {
  if (col >= 0 && col < static_cast<int>(columns_.size()) &&
      columns_[static_cast<size_t>(col)].HasFont)
    return columns_[static_cast<size_t>(col)].Font;
  return Font();
}

const TFont& TDBGrid::TitleFont(int col) {
  if (col >= 0 && col < static_cast<int>(columns_.size()) &&
      columns_[static_cast<size_t>(col)].HasTitleFont)
    return columns_[static_cast<size_t>(col)].TitleFont;
  return titleFont_;
}

void TDBGrid::SetTitleFont(const TFont& f) {
  titleFont_ = f;
  Peer().StyleChanged();
}

int TDBGrid::ColumnWidth(int col) {
  if (col >= 0 && col < static_cast<int>(columns_.size()) &&
      columns_[static_cast<size_t>(col)].Width >= 0)
    return columns_[static_cast<size_t>(col)].Width;
  // As the platform sizes a column: the field's display width in average
  // characters, widened to fit the title.
  TField* f = ColumnField(col);
  int chars = 10;
  if (f && f->Size() > 0) chars = f->Size();
  const int charWidth = std::max(1, (ColumnFont(col).Height * 6 + 5) / 11);
  // Titles are mostly capitals, often bold: wider than the average character.
  const int titleChars = static_cast<int>(ColumnTitle(col).size());
  const int titleWidth = titleChars * std::max(1, (TitleFont(col).Height * 9 + 5) / 11) + 6;
  return std::max(chars * charWidth + 4, titleWidth);
}

void TDBGrid::SetOptions(TDBGridOptions o) {
  options_ = o;
  Peer().StyleChanged();
}

bool TDBGrid::CanModify() {
  TDataSet* ds = DataSet();
  return (options_ & dgEditing) && !readOnly_ && ds && ds->Active() && !ds->ReadOnly();
}

void TDBGrid::SetSelectedIndex(int col) {
  if (col < 0 || col >= ColumnCount() || col == col_) return;
  CommitEditor();
  HideEditor();
  col_ = col;
  Peer().ItemIndexChanged();
}

// ---- TDBGrid: rows as shown ----------------------------------------------------------------

int TDBGrid::RowHeight() const { return Font().Height + 7; }
int TDBGrid::TitleHeight() const { return (options_ & dgTitles) ? titleFont_.Height + 7 : 0; }

int TDBGrid::VisibleRowCount() const {
  return std::max(1, (Height() - TitleHeight()) / std::max(1, RowHeight()));
}

void TDBGrid::SetTopRow(int row) {
  row = std::clamp(row, 0, std::max(0, RowCount() - 1));
  if (row == topRow_) return;
  topRow_ = row;
  Peer().ItemsChanged();
}

void TDBGrid::KeepCurrentInView() {
  const int cur = CurrentRow();
  const int vis = VisibleRowCount();
  if (cur < 0) {
    topRow_ = 0;
  } else if (cur < topRow_) {
    topRow_ = cur;
  } else if (cur >= topRow_ + vis) {
    topRow_ = cur - vis + 1;
  }
}

int TDBGrid::RowCount() {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return 0;
  return ds->RecordCount() + (ds->State() == dsInsert ? 1 : 0);
}

int TDBGrid::CurrentRow() {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return -1;
  if (ds->State() == dsInsert && ds->RecordCount() == 0) return 0;
  return ds->RecNo() - 1;
}

std::string TDBGrid::CellText(int row, int col) {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount())
    return {};
  const int current = CurrentRow();
  if (row == current) {
    if (editorShown_ && col == col_) return editorText_;
    TField* f = ColumnField(col);
    return f ? f->AsString() : std::string();
  }
  // While inserting, the rows below the new one are the records after it.
  const int stored = ds->State() == dsInsert && row > current ? row - 1 : row;
  TField* f = ColumnField(col);
  return f ? f->At(stored).AsString() : std::string();
}

// ---- TDBGrid: editing --------------------------------------------------------------------------

void TDBGrid::DataEvent(TDataEvent e) {
  TDataSet* ds = DataSet();
  switch (e) {
    case TDataEvent::Opened:
    case TDataEvent::Closed:
    case TDataEvent::DataChanged:
    case TDataEvent::Scrolled:
      editorShown_ = editorModified_ = false;
      if (!ds || ds->State() == dsBrowse || ds->State() == dsInactive) rowModified_ = false;
      break;
    case TDataEvent::StateChanged:
      if (!ds || ds->State() == dsBrowse || ds->State() == dsInactive) {
        editorShown_ = editorModified_ = rowModified_ = false;
      }
      break;
    case TDataEvent::RecordChanged:
      break;
  }
  if (col_ >= ColumnCount()) col_ = 0;
  KeepCurrentInView();
  Peer().ItemsChanged();
}

bool TDBGrid::EditingRow() {
  TDataSet* ds = DataSet();
  return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

void TDBGrid::ShowEditor() {
  if (editorShown_ || !CanModify() || !SelectedField()) return;
  TField* f = SelectedField();
  editorText_ = f->AsString();
  editorShown_ = true;
  editorModified_ = false;
  Peer().StyleChanged();
}

void TDBGrid::HideEditor() {
  if (!editorShown_) return;
  editorShown_ = false;
  editorModified_ = false;
  Peer().StyleChanged();
}

void TDBGrid::CommitEditor() {
  if (!editorShown_ || !editorModified_) return;
  TField* f = SelectedField();
  if (!f) return;
  TDataSet* ds = DataSet();
  if (ds->State() == dsBrowse) ds->Edit();
  // A failed conversion leaves the editor open on the text for correction.
  if (editorText_.empty()) f->Clear();
  else f->SetAsString(editorText_);
  editorModified_ = false;
  rowModified_ = true;
}

bool TDBGrid::LeaveRow() {
  CommitEditor();
  HideEditor();
  TDataSet* ds = DataSet();
  if (!ds || !EditingRow()) return false;
  const bool inserting = ds->State() == dsInsert;
  if (rowModified_) {
    ds->Post();
    rowModified_ = false;
    return false;
  }
  ds->Cancel();
  return inserting;
}

void TDBGrid::DoCharTyped(char c) {
  Application().Dispatch(this, [&] {
    if (static_cast<unsigned char>(c) < 32 || !CanModify() || !SelectedField()) return;
    TDataSet* ds = DataSet();
    if (!editorShown_) {
      // The first character typed replaces the cell's text.
      if (ds->State() == dsBrowse) ds->Edit();
      editorShown_ = true;
      editorText_.clear();
      Peer().StyleChanged();
    } else if (ds->State() == dsBrowse) {
      ds->Edit();
    }
    editorText_ += c;
    editorModified_ = true;
    Peer().TextChanged();
  });
}

void TDBGrid::DoEditorTextChanged(const std::string& text) {
  Application().Dispatch(this, [&] {
    if (!editorShown_ || text == editorText_) return;
    // The text is the grid's before the record goes into edit: the change
    // of state repaints the editor from it, and the key just typed stays.
    editorText_ = text;
    editorModified_ = true;
    TDataSet* ds = DataSet();
    if (ds && ds->State() == dsBrowse) ds->Edit();
  });
}

void TDBGrid::TypeText(const std::string& s) {
  SetFocus();
  for (char c : s) DoCharTyped(c);
}

void TDBGrid::PressKey(uint16_t key, TShiftState shift) {
  SetFocus();
  DoKeyDown(key, shift);
}

void TDBGrid::MoveUp() {
  TDataSet* ds = DataSet();
  if (ds->State() == dsInsert && !RowModified()) {
    // An untouched new row goes; from a row inserted in the middle the
    // cursor then goes on up, as if the new row had been a real one.
    const bool appended = CurrentRow() >= ds->RecordCount();
    HideEditor();
    ds->Cancel();
    if (!appended) ds->Prior();
    return;
  }
  LeaveRow();
  ds->Prior();
}

void TDBGrid::MoveDown() {
  TDataSet* ds = DataSet();
  if (ds->State() == dsInsert && !RowModified()) {
    if (CurrentRow() >= ds->RecordCount()) return;  // already the blank last row
    HideEditor();
    ds->Cancel();
    return;
  }
  LeaveRow();
  const bool last = ds->IsEmpty() || ds->RecNo() >= ds->RecordCount();
  if (!last) {
    ds->Next();
  } else if (CanModify()) {
    ds->Append();
    rowModified_ = false;
  }
}

void TDBGrid::MoveToRow(int row) {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || row == CurrentRow()) return;
  const int insertRow = ds->State() == dsInsert ? CurrentRow() : -1;
  if (LeaveRow() && row > insertRow) --row;  // the dropped row no longer pushes them down
  if (row >= 0 && row < ds->RecordCount()) ds->SetRecNo(row + 1);
}

void TDBGrid::DeleteRow() {
  TDataSet* ds = DataSet();
  if (!CanModify() || ds->IsEmpty()) return;
  HideEditor();
  if ((options_ & dgConfirmDelete) && Dialogs().ConfirmDelete() != TDialogResult::OK) return;
  ds->Delete();
  rowModified_ = false;
}

void TDBGrid::KeyDown(uint16_t key, TShiftState shift) {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  const bool ctrl = shift & ssCtrl;
  const int lastCol = ColumnCount() - 1;
  switch (key) {
    case vk::Up: return MoveUp();
    case vk::Down: return MoveDown();
    case vk::Prior:
    case vk::Next:
      LeaveRow();
      ds->MoveBy(key == vk::Prior ? -VisibleRowCount() : VisibleRowCount());
      return;
    case vk::Home:
    case vk::End:
      if (ctrl) {
        LeaveRow();
        key == vk::Home ? ds->First() : ds->Last();
      } else if (!editorShown_) {
        SetSelectedIndex(key == vk::Home ? 0 : lastCol);
      }
      return;
    case vk::Left:
    case vk::Right:
      if (!editorShown_) SetSelectedIndex(col_ + (key == vk::Left ? -1 : 1));
      return;
    case vk::Tab:
      if (!(options_ & dgTabs)) return;
      if (shift & ssShift) {
        if (col_ > 0) return SetSelectedIndex(col_ - 1);
        if (ds->RecNo() <= 1 && ds->State() != dsInsert) return;
        SetSelectedIndex(lastCol);
        return MoveUp();
      }
      if (col_ < lastCol) return SetSelectedIndex(col_ + 1);
      SetSelectedIndex(0);
      return MoveDown();
    case vk::Return:
    case vk::F2:
      if (editorShown_) {
        CommitEditor();
        HideEditor();
      } else {
        ShowEditor();
      }
      return;
    case vk::Escape:
      if (editorShown_ && editorModified_) {
        // First the cell goes back, then the row.
        TField* f = SelectedField();
        editorText_ = f ? f->AsString() : std::string();
        editorModified_ = false;
        Peer().TextChanged();
        return;
      }
      HideEditor();
      if (EditingRow()) ds->Cancel();
      rowModified_ = false;
      return;
    case vk::Insert:
      if (shift || !CanModify()) return;
      LeaveRow();
      ds->Insert();
      rowModified_ = false;
      return;
    case vk::Delete:
      if (ctrl) return DeleteRow();
      if (editorShown_) {
        editorText_.clear();
        editorModified_ = true;
        Peer().TextChanged();
      }
      return;
    case vk::Back:
      if (editorShown_ && !editorText_.empty()) {
        editorText_.pop_back();
        editorModified_ = true;
        Peer().TextChanged();
      }
      return;
    default:
      return;
  }
}

void TDBGrid::DoExitControl() {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  if ((options_ & dgCancelOnExit) && ds->State() == dsInsert && !RowModified()) {
    HideEditor();
    ds->Cancel();
    return;
  }
  CommitEditor();
  HideEditor();
}

void TDBGrid::DoCellClicked(int row, int col) {
  SetFocus();
  Application().Dispatch(this, [&] {
    MoveToRow(row);
    SetSelectedIndex(col);
  });
}

void TDBGrid::DoScrollBy(int rows) {
  Application().Dispatch(this, [&] {
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || rows == 0) return;
    LeaveRow();
    ds->MoveBy(rows);
  });
}

void TDBGrid::DoScrollTo(int row) {
  Application().Dispatch(this, [&] { MoveToRow(row); });
}

void TDBGrid::DoCellDblClicked(int row, int col) {
  DoCellClicked(row, col);
  DoDblClick();
}

// ---- TDBLookupComboBox ---------------------------------------------------------------------------

TDBLookupComboBox::TDBLookupComboBox(TComponent* owner)
    : TControl(owner, TControlKind::DBLookupComboBox),
      link_([this](TDataEvent e) { DataEvent(e); }) {
  SetTabStop(true);
  SetColor(clWindow);
}

void TDBLookupComboBox::SetListSource(TDataSource* s) {
  link_.SetDataSource(s);
  Peer().ItemsChanged();
}

void TDBLookupComboBox::SetListField(std::string f) {
  listField_ = std::move(f);
  Peer().ItemsChanged();
}

void TDBLookupComboBox::DataEvent(TDataEvent e) {
  // The list follows the rows, not the cursor: scrolling changes nothing shown.
  if (e == TDataEvent::Scrolled || e == TDataEvent::StateChanged ||
      e == TDataEvent::RecordChanged)
    return;
  Peer().ItemsChanged();
}

std::vector<std::string> TDBLookupComboBox::ListItems() {
  std::vector<std::string> items;
  TDataSet* ds = link_.DataSet();
  if (!ds || !ds->Active()) return items;
  TField* f = ds->FindField(listField_);
  if (!f) return items;
  const int n = ds->RecordCount();
  items.reserve(static_cast<size_t>(n));
  for (int r = 0; r < n; ++r) items.push_back(f->At(r).AsString());
  return items;
}

void TDBLookupComboBox::SetKeyValue(const TVariant& v) {
  keyValue_ = v;
  std::string text;
  TDataSet* ds = link_.DataSet();
  if (ds && ds->Active() && !v.IsUnassigned() && !v.IsNull()) {
    // The text shown is the list field of the first row with that key.
    const int r = ds->FindRow(keyField_, v);
    if (r >= 0) {
      if (TField* f = ds->FindField(listField_)) text = f->At(r).AsString();
    }
  }
  SetText(text);
}

void TDBLookupComboBox::DoItemPicked(int index) {
  SetFocus();
  Application().Dispatch(this, [&] {
    TDataSet* ds = link_.DataSet();
    if (!ds || !ds->Active() || index < 0 || index >= ds->RecordCount()) return;
    TVariant key = ds->FieldByName(keyField_).At(index).Value();
    // The row the box settles on is the first with that key, whichever
    // entry of equal text was clicked; a key equal to nothing (NaN) stays
    // on the entry clicked.
    if (!ds->Locate(keyField_, key)) ds->SetRecNo(index + 1);
    keyValue_ = key;
    TField* f = ds->FindField(listField_);
    SetText(f ? f->AsString() : key.AsString());
    DoClick();
  });
}

bool TDBLookupComboBox::Pick(const std::string& text) {
  std::vector<std::string> items = ListItems();
  auto it = std::find(items.begin(), items.end(), text);
  if (it == items.end()) return false;
  DoItemPicked(static_cast<int>(it - items.begin()));
  return true;
}

}  // namespace carvina
