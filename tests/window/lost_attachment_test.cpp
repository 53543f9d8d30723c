// Direct mode, the window open: the server drops the module's attachment
// (an administrator deletes it from MON$ATTACHMENTS). The command that
// meets the dead attachment reports the server's message; the first
// command after it attaches again and shows its rows.
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "tests/window/window_fixture.h"

namespace carvina::wintest {
namespace {

class LostAttachmentTest : public WindowTest {
 protected:
  // Every attachment of this process but the one that deletes: the window's.
  void DropTheWindowsAttachment() {
    const std::string others = "FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$REMOTE_PID = " +
                               std::to_string(::getpid());
    ASSERT_EQ(db_->Scalar("SELECT COUNT(*) " + others), "1");
    db_->Exec("DELETE " + others);
  }
  std::vector<std::vector<std::string>> Cities(const std::string& part) {
    return db_->Rows("SELECT DISTINCT CIDADE, UF FROM CLIENTES WHERE CIDADE LIKE '%" + part +
                     "%' ORDER BY CIDADE, UF");
  }
};

// Each command of the window that reads the database, after a drop of its
// own: the search of "Cidades" and the customer code of "Individual".
TEST_P(LostAttachmentTest, TheFirstCommandAfterTheFailedOneShowsItsRows) {
  const auto rio = Cities("RIO");
  ASSERT_FALSE(rio.empty());
  const std::string code = db_->Scalar("SELECT MIN(CODIGO) FROM CLIENTES");
  const std::function<void()> commands[] = {
      [&] { TypeAndEnter(form_->Edit1, "RIO"); },
      [&] {
        form_->Grupo1->SetActivePageIndex(1);
        TypeAndEnter(form_->ECodigo, code);
      },
  };
  // Done again as a person does after the box: the search typed once more
  // over the text the failed one kept (selected, so it is replaced), the
  // code entered again.
  const std::function<void()> again[] = {
      [&] {
        form_->Edit1->TypeText("rio");
        form_->Edit1->PressKey(vk::Return);
      },
      [&] { form_->ECodigo->PressKey(vk::Return); },
  };
  const std::function<void()> checks[] = {
      [&] { EXPECT_EQ(DataSetRows(*form_->Qry_Cidades), rio); },
      [&] {
        ASSERT_EQ(form_->CS_Individual->RecordCount(), 1);
        EXPECT_EQ(form_->CS_Individual->Fields(0).AsString(), code);
      },
  };
  for (size_t i = 0; i < std::size(commands); ++i) {
    SCOPED_TRACE(i == 0 ? "the city search" : "the customer code");
    DropTheWindowsAttachment();
    dialogs_.Clear();
    commands[i]();
    ASSERT_EQ(Texts().size(), 1u) << "the dead attachment's error";
    EXPECT_NE(Texts()[0].find("shutdown"), std::string::npos) << Texts()[0];
    EXPECT_NE(ErrorLog().find("Tipo de Erro.........: EIBInterBaseError"), std::string::npos) << ErrorLog();
    dialogs_.Clear();
    again[i]();
    EXPECT_TRUE(Texts().empty()) << Texts()[0];
    checks[i]();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LostAttachmentTest, ::testing::Values(TMode::Direct), ModeName);

}  // namespace
}  // namespace carvina::wintest
