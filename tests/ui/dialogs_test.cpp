#include <gtest/gtest.h>

#include "platform/sys/errors.h"
#include "platform/ui/backend_headless.h"
#include "platform/ui/dialogs_recording.h"

namespace carvina {
namespace {

using R = TDialogResult;

// Puts a fresh recorder in force for one test.
class RecordingDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { old_ = SetDialogs(&rec_); }
  void TearDown() override { SetDialogs(old_); }
  TRecordingDialogs rec_;
  TUiDialogs* old_ = nullptr;
};

TEST_F(RecordingDialogsTest, BoxesCarryTheirTitlesAndButtons) {
  Dialogs().Notice("Operação conclída.");
  Dialogs().Confirm("Deseja realmente excluir esse registro?");
  Dialogs().Error("Não foi póssível mudar rota.");
  Dialogs().RawError("falhou");
  Dialogs().ConfirmDelete();

  struct Want {
    TDialogKind kind;
    const char* caption;
    const char* text;
    std::vector<std::string> buttons;
  };
  const Want want[] = {
      {TDialogKind::Notice, "Informação", "Operação conclída.", {"OK"}},
      {TDialogKind::Confirmation, "Confirmação", "Deseja realmente excluir esse registro?",
       {"&Sim", "&Não"}},
      {TDialogKind::Error, "Erro", "Não foi póssível mudar rota.", {"OK"}},
      {TDialogKind::RawError, "", "falhou", {"OK"}},
      {TDialogKind::DeleteRecord, "Confirmação", "Apaga registro?", {"OK", "Cancela"}},
  };
  ASSERT_EQ(rec_.Records().size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const TDialogRecord& r = rec_.Records()[i];
    EXPECT_EQ(r.Kind, want[i].kind);
    EXPECT_EQ(r.Caption, want[i].caption);
    EXPECT_EQ(r.Text, want[i].text);
    EXPECT_EQ(r.Buttons, want[i].buttons);
    EXPECT_TRUE(r.Defaulted);
  }
}

TEST_F(RecordingDialogsTest, TitlesAreWindows1252Bytes) {
  Dialogs().Notice("x");
  // "ç" and "ã" are one byte each in the module's code page.
  EXPECT_EQ(rec_.Last().Caption, std::string("Informa\xE7\xE3o"));
}

TEST_F(RecordingDialogsTest, ConfirmationAnswersInQueueOrder) {
  struct Case {
    R queued;
    R want;
  };
  const Case cases[] = {
      {R::Yes, R::Yes},
      {R::No, R::No},
      {R::Closed, R::Closed},  // the close button stays apart from No
      {R::Cancel, R::No},      // Escape answers No
      {R::OK, R::Yes},
  };
  for (const Case& c : cases) rec_.Answer(c.queued);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.queued));
    EXPECT_EQ(Dialogs().Confirm("?"), c.want);
    EXPECT_EQ(rec_.Last().Result, c.want);
    EXPECT_FALSE(rec_.Last().Defaulted);
  }
  EXPECT_EQ(rec_.Pending(), 0u);
  // Empty queue: the default button.
  EXPECT_EQ(Dialogs().Confirm("?"), R::Yes);
  EXPECT_TRUE(rec_.Last().Defaulted);
}

TEST_F(RecordingDialogsTest, DeleteQuestionIsOkOrCancel) {
  rec_.Answer(R::Cancel);
  rec_.Answer(R::Closed);
  rec_.Answer(R::OK);
  EXPECT_EQ(Dialogs().ConfirmDelete(), R::Cancel);
  EXPECT_EQ(Dialogs().ConfirmDelete(), R::Cancel);
  EXPECT_EQ(Dialogs().ConfirmDelete(), R::OK);
}

TEST_F(RecordingDialogsTest, OneButtonBoxesAlwaysAnswerOk) {
  rec_.Answer(R::Closed);
  Dialogs().Notice("a");
  EXPECT_EQ(rec_.Last().Result, R::OK);
  EXPECT_FALSE(rec_.Last().Defaulted);
}

TEST_F(RecordingDialogsTest, InputBox) {
  rec_.AnswerText("12a");
  rec_.Answer(R::Cancel);
  std::string text = "before";
  ASSERT_TRUE(Dialogs().InputBox("Mudar Rota", "Entre com o código do vendedor", "", text));
  EXPECT_EQ(text, "12a");
  const TDialogRecord& r = rec_.Last();
  EXPECT_EQ(r.Kind, TDialogKind::InputBox);
  EXPECT_EQ(r.Caption, "Mudar Rota");
  EXPECT_EQ(r.Text, "Entre com o código do vendedor");
  EXPECT_EQ(r.Answer, "12a");

  text = "kept";
  EXPECT_FALSE(Dialogs().InputBox("c", "p", "d", text));
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(rec_.Last().Result, R::Cancel);

  // Accepted without typing: the default text.
  EXPECT_EQ(InputBox("c", "p", "padrão"), "padrão");
  rec_.Answer(R::Cancel);
  EXPECT_EQ(InputBox("c", "p", "padrão"), "padrão");
  rec_.AnswerText("novo");
  EXPECT_EQ(InputBox("c", "p", "padrão"), "novo");
}

TEST_F(RecordingDialogsTest, FileDialogsNeedAName) {
  std::string name = "old.txt";
  EXPECT_FALSE(Dialogs().OpenFile(name));  // empty queue: cancelled
  EXPECT_EQ(name, "old.txt");
  EXPECT_TRUE(rec_.Last().Defaulted);

  rec_.Answer(R::OK);  // OK with no name typed
  EXPECT_FALSE(Dialogs().SaveFile(name));
  EXPECT_EQ(name, "old.txt");

  rec_.AnswerText("/tmp/cidades.txt");
  EXPECT_TRUE(Dialogs().SaveFile(name));
  EXPECT_EQ(name, "/tmp/cidades.txt");
  EXPECT_EQ(rec_.Last().Kind, TDialogKind::SaveFile);
  EXPECT_EQ(rec_.Last().DefaultText, "old.txt");
}

TEST_F(RecordingDialogsTest, LastWithoutBoxesIsAListError) {
  EXPECT_THROW(rec_.Last(), EListError);
}

TEST(Dialogs, FallBackToTheBackendsOwn) {
  THeadlessBackend backend;
  TUiBackend* oldBackend = SetCurrentBackend(&backend);
  TUiDialogs* oldDialogs = SetDialogs(nullptr);
  Dialogs().Notice("do backend");
  EXPECT_EQ(backend.Recorder().Last().Text, "do backend");
  SetDialogs(oldDialogs);
  SetCurrentBackend(oldBackend);
}

}  // namespace
}  // namespace carvina
