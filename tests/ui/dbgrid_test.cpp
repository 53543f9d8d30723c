#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/dbctrls.h"
#include "platform/ui/stdctrls.h"
#include "tests/db/field_def.h"
#include "ui_fixture.h"

namespace carvina {
namespace {

using dbtest::Def;

// A grid over an in-memory table like the individual list: an integer code
// and a name.
class DBGridTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ds_ = new TClientDataSet(form_.get());
    ds_->SetName("CS_Individual");
    ds_->AddPersistentField(Def("Codigo", ftInteger)).SetDisplayLabel("Código");
    ds_->AddPersistentField(Def("Nome", ftString, 50));
    ds_->CreateDataSet();
    src_ = new TDataSource(form_.get());
    src_->SetName("DS_Individual");
    src_->SetDataSet(ds_);
    grid_ = &Make<TDBGrid>("DBGrid2");
    grid_->SetBounds(0, 0, 500, 200);
    grid_->SetDataSource(src_);
    grid_->AddColumn("Codigo");
    grid_->AddColumn("Nome");
    other_ = &Make<TEdit>("ECodigo");
    Application().SetOnException([this](TComponent*, const Exception& e) {
      errors_.push_back(e.ClassName() + ": " + e.Message());
    });
  }

  void AddRows(std::initializer_list<std::pair<int, const char*>> rows) {
    for (auto& [code, name] : rows) {
      ds_->Append();
      ds_->FieldByName("Codigo").SetAsInteger(code);
      ds_->FieldByName("Nome").SetAsString(name);
      ds_->Post();
    }
    ds_->First();
  }

  std::vector<std::string> Names() {
    std::vector<std::string> v;
    int back = ds_->RecNo();
    for (ds_->First(); !ds_->Eof(); ds_->Next()) v.push_back(ds_->FieldByName("Nome").AsString());
    if (back > 0) ds_->SetRecNo(back);
    return v;
  }

  TClientDataSet* ds_ = nullptr;
  TDataSource* src_ = nullptr;
  TDBGrid* grid_ = nullptr;
  TEdit* other_ = nullptr;
  std::vector<std::string> errors_;
};

using V = std::vector<std::string>;

TEST_F(DBGridTest, ColumnsShowTitlesFromTheFields) {
  EXPECT_EQ(grid_->ColumnCount(), 2);
  EXPECT_EQ(grid_->ColumnTitle(0), "Código");  // the display label
  EXPECT_EQ(grid_->ColumnTitle(1), "Nome");
  grid_->Columns()[1].Width = 250;
  EXPECT_EQ(grid_->ColumnWidth(1), 250);
}

TEST_F(DBGridTest, ACellEditIsSavedWhenTheRowIsLeft) {
  AddRows({{1, "ANA"}, {2, "BRUNO"}});
  grid_->ClickCell(0, 1);
  grid_->TypeText("CARLA");
  EXPECT_TRUE(grid_->EditorMode());
  EXPECT_EQ(ds_->State(), dsEdit);
  EXPECT_EQ(grid_->CellText(0, 1), "CARLA");  // shown while typed
  grid_->PressKey(vk::Down);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->RecNo(), 2);
  EXPECT_EQ(Names(), (V{"CARLA", "BRUNO"}));
}

TEST_F(DBGridTest, TheFirstCharacterReplacesTheCell) {
  AddRows({{1, "ANA"}});
  grid_->ClickCell(0, 1);
  grid_->TypeText("B");
  EXPECT_EQ(grid_->EditorText(), "B");
  grid_->PressKey(vk::Back);
  grid_->TypeText("LU");
  grid_->PressKey(vk::Return);  // the cell is written, the row stays in edit
  EXPECT_FALSE(grid_->EditorMode());
  EXPECT_EQ(ds_->FieldByName("Nome").AsString(), "LU");
  EXPECT_EQ(ds_->State(), dsEdit);
}

TEST_F(DBGridTest, TheFirstKeyAfterF2IsInTheEditorWhenTheRowGoesIntoEdit) {
  // The Win32 grid repaints its cell editor from EditorText() on every
  // notice of the data set: the first key typed after F2 puts the row into
  // edit, and that notice must already carry the key.
  AddRows({{1, "ANA"}});
  grid_->ClickCell(0, 1);
  ASSERT_FALSE(grid_->EditorMode());
  std::vector<std::string> shownOnNotice;
  src_->SetOnDataChange([&](TDataEvent) { shownOnNotice.push_back(grid_->EditorText()); });
  grid_->PressKey(vk::F2);
  ASSERT_TRUE(grid_->EditorMode());
  shownOnNotice.clear();
  grid_->DoEditorTextChanged("ANAK");
  grid_->DoEditorTextChanged("ANAKL");
  EXPECT_EQ(shownOnNotice, V{"ANAK"});
  grid_->PressKey(vk::Return);
  EXPECT_EQ(ds_->FieldByName("Nome").AsString(), "ANAKL");
}

TEST_F(DBGridTest, InsertKeyInsertsABlankRowBeforeTheCurrent) {
  AddRows({{1, "ANA"}, {2, "BRUNO"}});
  grid_->ClickCell(1, 0);
  grid_->PressKey(vk::Insert);
  EXPECT_EQ(ds_->State(), dsInsert);
  EXPECT_EQ(grid_->RowCount(), 3);
  EXPECT_EQ(grid_->CurrentRow(), 1);
  EXPECT_EQ(grid_->CellText(2, 1), "BRUNO");  // pushed down while inserting
  grid_->TypeText("7");
  grid_->PressKey(vk::Tab);
  grid_->TypeText("DORA");
  grid_->PressKey(vk::Up);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(Names(), (V{"ANA", "DORA", "BRUNO"}));
  EXPECT_EQ(ds_->RecNo(), 1);
}

TEST_F(DBGridTest, MovingDownPastTheLastRowAppends) {
  AddRows({{1, "ANA"}});
  grid_->ClickCell(0, 1);
  grid_->PressKey(vk::Down);
  EXPECT_EQ(ds_->State(), dsInsert);
  EXPECT_EQ(grid_->CurrentRow(), 1);
  grid_->PressKey(vk::Down);  // a blank new row does not add another
  EXPECT_EQ(grid_->RowCount(), 2);
  grid_->TypeText("EVA");
  grid_->PressKey(vk::Up);
  EXPECT_EQ(Names(), (V{"ANA", "EVA"}));
}

TEST_F(DBGridTest, AnUntouchedNewRowIsDroppedWhenMovingAway) {
  AddRows({{1, "ANA"}, {2, "BRUNO"}});
  struct Case {
    const char* what;
    int fromRow;
    uint16_t make;  // the key that makes the new row
    int wantRow;    // where the cursor ends after Up
  };
  const Case cases[] = {
      {"appended below the last", 1, vk::Down, 1},
      {"inserted in the middle", 1, vk::Insert, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid_->ClickCell(c.fromRow, 0);
    grid_->PressKey(c.make);
    ASSERT_EQ(ds_->State(), dsInsert);
    grid_->PressKey(vk::Up);
    EXPECT_EQ(ds_->State(), dsBrowse);
    EXPECT_EQ(ds_->RecordCount(), 2);
    EXPECT_EQ(grid_->CurrentRow(), c.wantRow);
  }
}

TEST_F(DBGridTest, DownOnAnEmptyTableAppends) {
  grid_->PressKey(vk::Down);
  EXPECT_EQ(ds_->State(), dsInsert);
  EXPECT_EQ(grid_->RowCount(), 1);
  EXPECT_EQ(grid_->CurrentRow(), 0);
}

TEST_F(DBGridTest, TypingIntoAnEmptyTableStartsARow) {
  grid_->SetSelectedIndex(1);
  grid_->TypeText("ANA");
  EXPECT_EQ(ds_->State(), dsInsert);
  other_->SetFocus();  // not blank: kept, written, still to be posted
  EXPECT_EQ(ds_->State(), dsInsert);
  EXPECT_EQ(ds_->FieldByName("Nome").AsString(), "ANA");
  ds_->Post();
  EXPECT_EQ(Names(), (V{"ANA"}));
}

TEST_F(DBGridTest, ABlankInsertedRowIsDroppedWhenTheFocusLeaves) {
  AddRows({{1, "ANA"}});
  grid_->ClickCell(0, 0);
  grid_->PressKey(vk::Insert);
  ASSERT_EQ(ds_->State(), dsInsert);
  other_->SetFocus();
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->RecordCount(), 1);
  EXPECT_EQ(form_->ActiveControl(), other_);
}

TEST_F(DBGridTest, CtrlDeleteAsksAndDeletesOnOk) {
  AddRows({{1, "ANA"}, {2, "BRUNO"}, {3, "CARLA"}});
  grid_->ClickCell(1, 0);
  dialogs_.Answer(TDialogResult::Cancel);
  grid_->PressKey(vk::Delete, ssCtrl);
  EXPECT_EQ(Names(), (V{"ANA", "BRUNO", "CARLA"}));
  const TDialogRecord& q = dialogs_.Last();
  EXPECT_EQ(q.Kind, TDialogKind::DeleteRecord);
  EXPECT_EQ(q.Text, "Apaga registro?");
  EXPECT_EQ(q.Buttons, (V{"OK", "Cancela"}));

  dialogs_.Answer(TDialogResult::Closed);  // the close button is no OK
  grid_->PressKey(vk::Delete, ssCtrl);
  EXPECT_EQ(ds_->RecordCount(), 3);

  dialogs_.Answer(TDialogResult::OK);
  grid_->PressKey(vk::Delete, ssCtrl);
  EXPECT_EQ(Names(), (V{"ANA", "CARLA"}));
  EXPECT_EQ(dialogs_.Records().size(), 3u);

  grid_->PressKey(vk::Delete);  // without Ctrl nothing is asked
  EXPECT_EQ(dialogs_.Records().size(), 3u);
}

TEST_F(DBGridTest, CtrlDeleteOnAnEmptyTableAsksNothing) {
  grid_->PressKey(vk::Delete, ssCtrl);
  EXPECT_TRUE(dialogs_.Records().empty());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DBGridTest, EscapeRevertsTheCellThenTheRow) {
  AddRows({{1, "ANA"}});
  grid_->ClickCell(0, 1);
  grid_->TypeText("X");
  grid_->PressKey(vk::Escape);
  EXPECT_EQ(grid_->EditorText(), "ANA");
  EXPECT_EQ(ds_->State(), dsEdit);
  grid_->PressKey(vk::Escape);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(Names(), (V{"ANA"}));
}

TEST_F(DBGridTest, ATextThatIsNoNumberStopsTheMoveAndKeepsTheRow) {
  AddRows({{1, "ANA"}, {2, "BRUNO"}});
  grid_->ClickCell(0, 0);
  grid_->TypeText("12a");
  grid_->PressKey(vk::Down);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].rfind("EConvertError: ", 0), 0u);
  EXPECT_EQ(ds_->RecNo(), 1);
  EXPECT_TRUE(grid_->EditorMode());  // left open for correcting
  grid_->PressKey(vk::Back);
  grid_->PressKey(vk::Down);
  EXPECT_EQ(ds_->RecNo(), 2);
  ds_->First();
  EXPECT_EQ(ds_->FieldByName("Codigo").AsInteger(), 12);
}

TEST_F(DBGridTest, AReadOnlyDataSetRefusesEveryEdit) {
  AddRows({{1, "SAO PAULO"}, {2, "SANTOS"}});
  ds_->SetReadOnly(true);
  struct Step {
    const char* what;
    std::function<void(TDBGrid&)> act;
  };
  const Step steps[] = {
      {"typing", [](TDBGrid& g) { g.TypeText("X"); }},
      {"F2", [](TDBGrid& g) { g.PressKey(vk::F2); }},
      {"Insert", [](TDBGrid& g) { g.PressKey(vk::Insert); }},
      {"Down past the last row", [](TDBGrid& g) { g.ClickCell(1, 0); g.PressKey(vk::Down); }},
      {"Ctrl+Delete", [](TDBGrid& g) { g.PressKey(vk::Delete, ssCtrl); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(*grid_);
    EXPECT_EQ(ds_->State(), dsBrowse);
    EXPECT_FALSE(grid_->EditorMode());
    EXPECT_EQ(ds_->RecordCount(), 2);
  }
  EXPECT_FALSE(grid_->CanModify());
  EXPECT_TRUE(dialogs_.Records().empty());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DBGridTest, EditingSwitchedOffRefusesEditsToo) {
  AddRows({{1, "ANA"}});
  grid_->SetOptions(grid_->Options() & ~dgEditing);
  grid_->TypeText("X");
  grid_->PressKey(vk::Insert);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(Names(), (V{"ANA"}));
}

TEST_F(DBGridTest, DoubleClickMovesToTheRowThenFires) {
  AddRows({{1, "ANA"}, {2, "BRUNO"}});
  int recNoSeen = 0;
  grid_->OnDblClick = [&](TComponent*) { recNoSeen = ds_->RecNo(); };
  grid_->DblClickCell(1, 0);
  EXPECT_EQ(recNoSeen, 2);
  EXPECT_EQ(form_->ActiveControl(), grid_);
}

TEST_F(DBGridTest, CellsOfOtherRowsAreReadWithoutMovingTheCursor) {
  for (int i = 1; i <= 100000; ++i) {
    ds_->Append();
    ds_->FieldByName("Codigo").SetAsInteger(i);
    ds_->Post();
  }
  ds_->SetRecNo(500);
  std::vector<TDataEvent> heard;  // what any other control of the dataset hears
  const int id = ds_->AddListener([&](TDataEvent e) { heard.push_back(e); });
  EXPECT_EQ(grid_->RowCount(), 100000);
  EXPECT_EQ(grid_->CellText(99999, 0), "100000");
  EXPECT_EQ(grid_->CellText(0, 0), "1");
  EXPECT_EQ(ds_->RecNo(), 500);
  EXPECT_TRUE(heard.empty());
  ds_->RemoveListener(id);
  // An edit in progress stays one, and every other row reads, near or far.
  grid_->ClickCell(499, 0);
  grid_->TypeText("9");
  EXPECT_EQ(grid_->CellText(0, 0), "1");
  EXPECT_EQ(grid_->CellText(99999, 0), "100000");
  EXPECT_EQ(grid_->CellText(499, 0), "9");
  EXPECT_EQ(ds_->State(), dsEdit);
  // Rows below a new one read as the records after it.
  grid_->PressKey(vk::Escape);
  grid_->PressKey(vk::Escape);
  grid_->PressKey(vk::Insert);
  ASSERT_EQ(ds_->State(), dsInsert);
  EXPECT_EQ(grid_->RowCount(), 100001);
  EXPECT_EQ(grid_->CellText(498, 0), "499");
  EXPECT_EQ(grid_->CellText(499, 0), "");
  EXPECT_EQ(grid_->CellText(500, 0), "500");
  EXPECT_EQ(grid_->CellText(100000, 0), "100000");
}

}  // namespace
}  // namespace carvina
