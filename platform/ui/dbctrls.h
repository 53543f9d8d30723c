// The data-aware controls: the data grid over a data source, with the
// platform's in-place editing rules, and the lookup combo box that moves
// its list dataset to the row the user picks. Both read the rows they show
// in place (TField::At): only the user's own actions move a cursor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/ui/control.h"

namespace carvina {

// A control's tie to the dataset behind a data source. It listens to the
// dataset itself (the data source passes on to one handler only) and
// follows the source to whatever dataset it holds now. A dataset that goes
// away clears its sources, so the link never calls into a freed one; the
// data source itself must outlive the control or be unset first.
class TDataLink {
 public:
  using Handler = std::function<void(TDataEvent)>;
  explicit TDataLink(Handler onEvent);
  ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  // The source's dataset, or nullptr.
  TDataSet* DataSet();
  bool Active() { return DataSet() && DataSet()->Active(); }

 private:
  void Bind(TDataSet* ds);
  struct Token {
    TDataLink* link;
  };
  Handler onEvent_;
  TDataSource* source_ = nullptr;
  TDataSet* bound_ = nullptr;
  int listenerId_ = -1;
  std::shared_ptr<Token> token_;
};

// Options of the data grid (a set of these bits).
using TDBGridOptions = unsigned;
inline constexpr TDBGridOptions dgEditing = 1, dgAlwaysShowEditor = 2, dgTitles = 4,
                                dgIndicator = 8, dgColumnResize = 16, dgColLines = 32,
                                dgRowLines = 64, dgTabs = 128, dgRowSelect = 256,
                                dgAlwaysShowSelection = 512, dgConfirmDelete = 1024,
                                dgCancelOnExit = 2048;
inline constexpr TDBGridOptions kDBGridDefaultOptions =
    dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
    dgConfirmDelete | dgCancelOnExit;

struct TColumn {
  std::string FieldName;
  std::string TitleCaption;  // empty: the field's display label
  int Width = -1;            // pixels; -1: from the field's size
  bool HasFont = false;      // Font below instead of the grid's
  TFont Font;
  bool HasTitleFont = false;
  TFont TitleFont;
};

class TDBGrid : public TControl {
 public:
  explicit TDBGrid(TComponent* owner = nullptr);
  ~TDBGrid() override;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* s);
  TDataSet* DataSet() { return link_.DataSet(); }

  // Columns by field name; with none, every field of the dataset.
  TColumn& AddColumn(const std::string& fieldName);
  std::vector<TColumn>& Columns() { return columns_; }
  int ColumnCount();
  TField* ColumnField(int col);  // nullptr when the dataset lacks it
  std::string ColumnTitle(int col);
  int ColumnWidth(int col);
  const TFont& ColumnFont(int col);
  const TFont& TitleFont(int col);
  const TFont& TitleFont() const { return titleFont_; }
  void SetTitleFont(const TFont& f);

  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions o);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  // Editing on, the grid and the dataset writable, the dataset open.
  bool CanModify();

  int SelectedIndex() const { return col_; }  // the current column
  void SetSelectedIndex(int col);
  TField* SelectedField() { return ColumnField(col_); }
  bool EditorMode() const { return editorShown_; }
  const std::string& EditorText() const { return editorText_; }

  // Rows as shown: the dataset's rows plus the one being inserted.
  int RowCount();
  int CurrentRow();  // 0-based; -1 with no rows
  // The text of a cell, read in place: the cursor stays and an edit in
  // progress stays one. Only the rows asked for are read, so a long result
  // costs only what is on screen.
  std::string CellText(int row, int col);
  // Rows that fit under the titles at the current height.
  int VisibleRowCount() const;
  // The first row on screen; it follows the current row into view.
  int TopRow() const { return topRow_; }
  void SetTopRow(int row);
  int RowHeight() const;
  int TitleHeight() const;

  // ---- Entry points of the user's actions ----
  void DoCharTyped(char c);
  // The in-place editor's text as the user changed it (Win32).
  void DoEditorTextChanged(const std::string& text);
  void DoCellClicked(int row, int col);
  void DoCellDblClicked(int row, int col);
  // The scroll bar or the mouse wheel: moves the cursor, never appends.
  void DoScrollBy(int rows);
  void DoScrollTo(int row);

  // Headless helpers; each gives the grid the focus first.
  void TypeText(const std::string& s);
  void PressKey(uint16_t key, TShiftState shift = 0);
  void ClickCell(int row, int col) { DoCellClicked(row, col); }
  void DblClickCell(int row, int col) { DoCellDblClicked(row, col); }

 protected:
  void KeyDown(uint16_t key, TShiftState shift) override;
  void DoExitControl() override;

 private:
  void DataEvent(TDataEvent e);
  bool EditingRow();
  bool RowModified() const { return rowModified_ || editorModified_; }
  void ShowEditor();
  void HideEditor();
  void CommitEditor();
  // Ends an edit of the current row before the cursor moves: posted when
  // the user changed something, dropped otherwise.
  // Returns true when an inserted row was dropped.
  bool LeaveRow();
  void MoveUp();
  void MoveDown();
  void MoveToRow(int row);
  void DeleteRow();
  void KeepCurrentInView();

  TDataLink link_;
  std::vector<TColumn> columns_;
  TFont titleFont_;
  TDBGridOptions options_ = kDBGridDefaultOptions;
  bool readOnly_ = false;
  int col_ = 0;
  int topRow_ = 0;
  bool editorShown_ = false;
  bool editorModified_ = false;  // typed into since the editor opened
  bool rowModified_ = false;     // a cell of this row was written by the grid
  std::string editorText_;
};

// A drop-down list of one field of a list dataset. Picking a text locates
// the first row that has it and makes that row the list dataset's current
// row; the box is bound to no other dataset.
class TDBLookupComboBox : public TControl {
 public:
  explicit TDBLookupComboBox(TComponent* owner = nullptr);

  TDataSource* ListSource() const { return link_.DataSource(); }
  void SetListSource(TDataSource* s);
  const std::string& KeyField() const { return keyField_; }
  void SetKeyField(std::string f) { keyField_ = std::move(f); }
  const std::string& ListField() const { return listField_; }
  void SetListField(std::string f);
  // The key of the picked row; unassigned until the user picks.
  const TVariant& KeyValue() const { return keyValue_; }
  void SetKeyValue(const TVariant& v);

  // The list field's text of every row, in the dataset's order.
  std::vector<std::string> ListItems();

  // The user picked the entry at this index of ListItems.
  void DoItemPicked(int index);
  // Headless helper: picks the first entry with this text; false when none.
  bool Pick(const std::string& text);

 private:
  void DataEvent(TDataEvent e);
  TDataLink link_;
  std::string keyField_;
  std::string listField_;
  TVariant keyValue_;
};

}  // namespace carvina
