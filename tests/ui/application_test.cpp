#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/ui/stdctrls.h"
#include "ui_fixture.h"

namespace carvina {
namespace {

using ApplicationTest = UiTest;

struct Seen {
  TComponent* sender;
  std::string className;
  std::string message;
};

TEST_F(ApplicationTest, AnErrorInAHandlerReachesTheHookAndNotTheCaller) {
  TButton& b = Make<TButton>("Button3");
  std::vector<Seen> seen;
  Application().SetOnException([&](TComponent* s, const Exception& e) {
    seen.push_back({s, e.ClassName(), e.Message()});
  });
  b.OnClick = [](TComponent*) { throw EDatabaseError("CS_Individual: vazio"); };
  EXPECT_NO_THROW(b.Click());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sender, &b);
  EXPECT_EQ(seen[0].className, "EDatabaseError");
  EXPECT_EQ(seen[0].message, "CS_Individual: vazio");
  // The clicked button has the focus, as after a real click.
  EXPECT_EQ(form_->ActiveControl(), &b);
  EXPECT_TRUE(dialogs_.Records().empty());
}

TEST_F(ApplicationTest, TheSilentAbortIsDropped) {
  TButton& b = Make<TButton>("Button1");
  int calls = 0;
  Application().SetOnException([&](TComponent*, const Exception&) { ++calls; });
  b.OnClick = [](TComponent*) { throw EAbort("Operação cancelada"); };
  b.Click();
  EXPECT_EQ(calls, 0);
  Application().ClearOnException();
  b.Click();
  EXPECT_TRUE(dialogs_.Records().empty());  // no default box either
}

TEST_F(ApplicationTest, WithoutAHookTheErrorGoesToAnErrorBox) {
  TButton& b = Make<TButton>("Button1");
  b.OnClick = [](TComponent*) { throw EConvertError("'12a' não é um valor inteiro válido"); };
  b.Click();
  ASSERT_EQ(dialogs_.Records().size(), 1u);
  EXPECT_EQ(dialogs_.Last().Kind, TDialogKind::Error);
  EXPECT_EQ(dialogs_.Last().Text, "'12a' não é um valor inteiro válido");
}

TEST_F(ApplicationTest, ForeignErrorsArriveAsPlainExceptions) {
  TButton& b = Make<TButton>("Button1");
  std::vector<Seen> seen;
  Application().SetOnException([&](TComponent* s, const Exception& e) {
    seen.push_back({s, e.ClassName(), e.Message()});
  });
  b.OnClick = [](TComponent*) { throw std::runtime_error("falha"); };
  b.Click();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].className, "Exception");
  EXPECT_EQ(seen[0].message, "falha");
}

TEST_F(ApplicationTest, AWindowRemovesOnlyItsOwnHook) {
  int first = 0, second = 0;
  int t1 = Application().SetOnException([&](TComponent*, const Exception&) { ++first; });
  int t2 = Application().SetOnException([&](TComponent*, const Exception&) { ++second; });
  Application().ClearOnException(t1);  // the older window closes: the newer hook stays
  Application().HandleException(nullptr, ECarvina("ECarvina", "x"));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  Application().ClearOnException(t2);
  EXPECT_FALSE(Application().HasOnException());
}

// Tells when it is freed.
class TProbeForm : public TForm {
 public:
  explicit TProbeForm(bool& freed) : freed_(freed) {}
  ~TProbeForm() override { freed_ = true; }

 private:
  bool& freed_;
};

TEST_F(ApplicationTest, CloseWithFreeReleasesTheFormAfterTheEvent) {
  bool freed = false;
  auto* f = new TProbeForm(freed);
  f->SetName("FormPrincipal");
  auto* b = new TButton(f);
  b->SetParent(f);
  int closes = 0;
  f->OnClose = [&](TComponent*, TCloseAction& a) {
    ++closes;
    a = TCloseAction::caFree;
  };
  // Closed from one of its own handlers: the form must outlive the handler.
  b->OnClick = [f](TComponent*) { f->Close(); };
  f->Show();
  b->Click();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(freed);
  EXPECT_FALSE(f->Visible());
  Application().ProcessMessages();
  EXPECT_TRUE(freed);
}

TEST_F(ApplicationTest, CloseWithNoneKeepsTheForm) {
  form_->Show();
  form_->OnClose = [](TComponent*, TCloseAction& a) { a = TCloseAction::caNone; };
  form_->Close();
  EXPECT_TRUE(form_->Visible());
  form_->OnClose = nullptr;
  form_->Close();  // the default hides
  EXPECT_FALSE(form_->Visible());
}

TEST_F(ApplicationTest, HandlersOfSpeedButtonsRunWithoutTakingTheFocus) {
  TEdit& e = Make<TEdit>("Edit1");
  TSpeedButton& sb = Make<TSpeedButton>("FlatSpeedButton3");
  sb.SetGlyph(TGlyph::ArrowRightRed);
  int clicks = 0;
  sb.OnClick = [&](TComponent*) { ++clicks; };
  e.SetFocus();
  sb.Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form_->ActiveControl(), &e);
}

TEST_F(ApplicationTest, PageControlShowsOnlyTheActivePage) {
  TPageControl& pc = Make<TPageControl>("Grupo1");
  TTabSheet* pages[3];
  const char* names[] = {"TabSheet1", "TabSheet2", "TabSheet3"};
  for (int i = 0; i < 3; ++i) {
    pages[i] = new TTabSheet(form_.get());
    pages[i]->SetName(names[i]);
    pages[i]->SetPageControl(&pc);
  }
  EXPECT_EQ(pc.PageCount(), 3);
  EXPECT_EQ(pc.ActivePageIndex(), 0);
  int changes = 0;
  pc.OnChange = [&](TComponent*) { ++changes; };
  pc.SelectTab(2);
  EXPECT_EQ(pc.ActivePageIndex(), 2);
  EXPECT_FALSE(pages[0]->Visible());
  EXPECT_TRUE(pages[2]->Visible());
  EXPECT_EQ(changes, 1);
  pc.SetActivePageIndex(0);  // by code: no OnChange
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(pc.ActivePage(), pages[0]);
  EXPECT_THROW(pc.Pages(3), EListError);
}

TEST_F(ApplicationTest, PagesAndTheirControlGoInEitherOrder) {
  // Freed before its pages: they must not reach back.
  auto* pc = new TPageControl(form_.get());
  auto* page = new TTabSheet(form_.get());
  page->SetPageControl(pc);
  delete pc;
  EXPECT_EQ(page->PageControl(), nullptr);
  delete page;
  // Freed after a page: the page leaves it.
  pc = new TPageControl(form_.get());
  page = new TTabSheet(form_.get());
  auto* second = new TTabSheet(form_.get());
  page->SetPageControl(pc);
  second->SetPageControl(pc);
  pc->SetActivePageIndex(1);
  delete page;
  EXPECT_EQ(pc->PageCount(), 1);
  EXPECT_EQ(pc->ActivePage(), second);
}

TEST_F(ApplicationTest, FileDialogsAskTheService) {
  TSaveDialog& sd = *new TSaveDialog(form_.get());
  TOpenDialog& od = *new TOpenDialog(form_.get());
  dialogs_.AnswerText("/tmp/lista.txt");
  EXPECT_TRUE(sd.Execute());
  EXPECT_EQ(sd.FileName(), "/tmp/lista.txt");
  EXPECT_EQ(dialogs_.Last().Kind, TDialogKind::SaveFile);
  dialogs_.Answer(TDialogResult::Cancel);
  EXPECT_FALSE(od.Execute());
  EXPECT_EQ(od.FileName(), "");
  EXPECT_EQ(dialogs_.Last().Kind, TDialogKind::OpenFile);
}

}  // namespace
}  // namespace carvina
