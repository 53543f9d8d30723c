#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/dbctrls.h"
#include "tests/db/field_def.h"
#include "ui_fixture.h"

namespace carvina {
namespace {

using dbtest::Def;

// The salesperson list: code and name, ordered by name, two of one name.
class DBLookupTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ds_ = new TClientDataSet(form_.get());
    ds_->SetName("Qry_Vendedores");
    ds_->AddPersistentField(Def("CODIGO", ftInteger), "Qry_VendedoresCODIGO");
    ds_->AddPersistentField(Def("NOME", ftString, 30), "Qry_VendedoresNOME");
    ds_->CreateDataSet();
    for (auto [code, name] : {std::pair{4, "ANA"}, {9, "BRUNO"}, {2, "BRUNO"}, {7, "CARLA"}}) {
      ds_->Append();
      ds_->FieldByName("CODIGO").SetAsInteger(code);
      ds_->FieldByName("NOME").SetAsString(name);
      ds_->Post();
    }
    ds_->First();
    src_ = new TDataSource(form_.get());
    src_->SetDataSet(ds_);
    box_ = &Make<TDBLookupComboBox>("CVendedores");
    box_->SetListSource(src_);
    box_->SetKeyField("NOME");
    box_->SetListField("NOME");
  }
  int Code() { return ds_->FieldByName("CODIGO").AsInteger(); }

  TClientDataSet* ds_ = nullptr;
  TDataSource* src_ = nullptr;
  TDBLookupComboBox* box_ = nullptr;
};

TEST_F(DBLookupTest, ListsTheNamesAndLeavesTheCursorAlone) {
  ds_->SetRecNo(3);
  std::vector<TDataEvent> heard;  // what any other control of the dataset hears
  ds_->AddListener([&](TDataEvent e) { heard.push_back(e); });
  EXPECT_EQ(box_->ListItems(), (std::vector<std::string>{"ANA", "BRUNO", "BRUNO", "CARLA"}));
  box_->SetKeyValue(TVariant::FromString("CARLA"));
  EXPECT_EQ(box_->Text(), "CARLA");
  EXPECT_EQ(ds_->RecNo(), 3);
  EXPECT_TRUE(heard.empty());
  box_->DoItemPicked(2);  // the pick is the one move
  EXPECT_EQ(heard, std::vector<TDataEvent>{TDataEvent::Scrolled});
  EXPECT_EQ(ds_->RecNo(), 2);
}

TEST_F(DBLookupTest, AnEditOfTheListDataSetStaysOneWhileTheListIsRead) {
  ds_->SetRecNo(4);
  ds_->Edit();
  ds_->FieldByName("NOME").SetAsString("CAROLINA");
  EXPECT_EQ(box_->ListItems(), (std::vector<std::string>{"ANA", "BRUNO", "BRUNO", "CARLA"}));
  box_->SetKeyValue(TVariant::FromString("BRUNO"));
  EXPECT_EQ(box_->Text(), "BRUNO");
  EXPECT_EQ(ds_->State(), dsEdit);
  EXPECT_EQ(ds_->FieldByName("NOME").AsString(), "CAROLINA");
}

TEST_F(DBLookupTest, UntilAPickTheBoxShowsNothingAndTheRowStays) {
  EXPECT_EQ(box_->Text(), "");
  EXPECT_TRUE(box_->KeyValue().IsUnassigned());
  EXPECT_EQ(Code(), 4);
}

TEST_F(DBLookupTest, PickingANameLocatesItsFirstRow) {
  struct Case {
    const char* what;
    int index;  // entry clicked
    int wantCode;
  };
  const Case cases[] = {
      {"a name of its own", 3, 7},
      {"the first of two equal names", 1, 9},
      {"the second of two equal names", 2, 9},  // still the first row
      {"back to the first", 0, 4},
  };
  int clicks = 0;
  box_->OnClick = [&](TComponent*) { ++clicks; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box_->DoItemPicked(c.index);
    EXPECT_EQ(Code(), c.wantCode);
    EXPECT_EQ(box_->Text(), box_->ListItems()[static_cast<size_t>(c.index)]);
  }
  EXPECT_EQ(clicks, 4);
  EXPECT_EQ(form_->ActiveControl(), box_);
}

TEST_F(DBLookupTest, PickByText) {
  EXPECT_TRUE(box_->Pick("BRUNO"));
  EXPECT_EQ(Code(), 9);
  EXPECT_EQ(box_->KeyValue().AsString(), "BRUNO");
  EXPECT_FALSE(box_->Pick("ZECA"));
  EXPECT_EQ(Code(), 9);
}

TEST_F(DBLookupTest, AClosedListOffersNothing) {
  ds_->Close();
  EXPECT_TRUE(box_->ListItems().empty());
  EXPECT_FALSE(box_->Pick("ANA"));
}

TEST_F(DBLookupTest, KeyAndListFieldsMayDiffer) {
  box_->SetKeyField("CODIGO");
  EXPECT_TRUE(box_->Pick("CARLA"));
  EXPECT_EQ(box_->KeyValue().AsInteger(), 7);
  EXPECT_EQ(Code(), 7);
  box_->SetKeyValue(TVariant::FromInteger(2));
  EXPECT_EQ(box_->Text(), "BRUNO");
  EXPECT_EQ(Code(), 7);  // showing a key moves nothing
}

}  // namespace
}  // namespace carvina
