#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/stdctrls.h"
#include "ui_fixture.h"

namespace carvina {
namespace {

using EditTest = UiTest;

TEST_F(EditTest, UpperCaseTurnsTypedLettersIntoCapitals) {
  struct Case {
    const char* typed;
    const char* want;
  };
  const Case cases[] = {
      {"sao paulo", "SAO PAULO"},
      {"São Paulo", "SÃO PAULO"},
      {"goiânia", "GOIÂNIA"},
      {"açaí", "AÇAÍ"},
      {"12a-b_%", "12A-B_%"},   // digits and signs as typed
      {"ßÿ÷", "ß\x9F÷"},        // ß has no capital in the page; ÿ → Ÿ; ÷ is no letter
  };
  TEdit& e = Make<TEdit>("Edit1");
  e.SetCharCase(TEditCharCase::ecUpperCase);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    e.Clear();
    e.TypeText(c.typed);
    EXPECT_EQ(e.Text(), c.want);
  }
}

TEST_F(EditTest, NormalCaseKeepsWhatIsTyped) {
  TEdit& e = Make<TEdit>("Edit1");
  e.TypeText("Ab");
  EXPECT_EQ(e.Text(), "Ab");
}

TEST_F(EditTest, TypingReplacesTheSelectedText) {
  TEdit& e = Make<TEdit>("ECodigo");
  e.SetCharCase(TEditCharCase::ecUpperCase);
  e.TypeText("123");
  e.SelectAll();
  EXPECT_EQ(e.SelText(), "123");
  e.TypeText("45");
  EXPECT_EQ(e.Text(), "45");
  // Without a selection the next characters go at the caret.
  e.TypeText("6");
  EXPECT_EQ(e.Text(), "456");
}

TEST_F(EditTest, KeyDownReportsTheKeyAndShift) {
  TEdit& e = Make<TEdit>("Edit1");
  std::vector<std::pair<uint16_t, TShiftState>> seen;
  TComponent* sender = nullptr;
  e.OnKeyDown = [&](TComponent* s, uint16_t& key, TShiftState shift) {
    sender = s;
    seen.emplace_back(key, shift);
  };
  e.PressKey(vk::Return);
  e.PressKey('A', ssShift);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 13);
  EXPECT_EQ(seen[0].second, 0u);
  EXPECT_EQ(seen[1].first, 'A');
  EXPECT_EQ(seen[1].second, ssShift);
  EXPECT_EQ(sender, &e);
}

TEST_F(EditTest, AHandlerThatClearsTheKeyKeepsTheEditFromActing) {
  TEdit& e = Make<TEdit>("Edit1");
  e.TypeText("abc");
  e.OnKeyDown = [](TComponent*, uint16_t& key, TShiftState) {
    if (key == vk::Back) key = 0;
  };
  e.PressKey(vk::Back);
  EXPECT_EQ(e.Text(), "abc");
  e.OnKeyDown = nullptr;
  e.PressKey(vk::Back);
  EXPECT_EQ(e.Text(), "ab");
}

TEST_F(EditTest, SetTextInUpperCaseModeIsStoredInCapitals) {
  TEdit& e = Make<TEdit>("Edit1");
  e.SetText("belém");
  e.SetCharCase(TEditCharCase::ecUpperCase);
  EXPECT_EQ(e.Text(), "BELÉM");
  e.SetText("natal");
  EXPECT_EQ(e.Text(), "NATAL");
}

TEST_F(EditTest, FocusMakesItTheFormsActiveControl) {
  TEdit& a = Make<TEdit>("Edit1");
  TEdit& b = Make<TEdit>("ECodigo");
  TLabel& l = Make<TLabel>("Label1");
  EXPECT_EQ(form_->ActiveControl(), nullptr);
  std::vector<std::string> events;
  a.OnExit = [&](TComponent* s) { events.push_back("exit " + s->Name()); };
  b.OnEnter = [&](TComponent* s) { events.push_back("enter " + s->Name()); };
  a.SetFocus();
  EXPECT_EQ(form_->ActiveControl(), &a);
  b.TypeText("1");  // typing goes where the focus goes
  EXPECT_EQ(form_->ActiveControl(), &b);
  EXPECT_TRUE(b.Focused());
  EXPECT_FALSE(a.Focused());
  EXPECT_EQ(events, (std::vector<std::string>{"exit Edit1", "enter ECodigo"}));
  l.SetFocus();  // a label takes no focus
  EXPECT_EQ(form_->ActiveControl(), &b);
}

TEST_F(EditTest, EnteringAnEditSelectsItsTextSoTypingReplacesIt) {
  // The days field holds 730: Tab into it and type 30 gives 30, not 30730.
  TEdit& from = Make<TEdit>("CVendedores");
  TSpinEdit& days = Make<TSpinEdit>("STempo");
  days.SetValue(730);
  from.SetFocus();
  days.SetFocus();
  EXPECT_EQ(days.SelText(), "730");
  days.TypeText("30");
  EXPECT_EQ(days.Text(), "30");
  // Staying in the edit keeps the caret where typing left it.
  days.SetFocus();
  days.TypeText("5");
  EXPECT_EQ(days.Text(), "305");
}

TEST_F(EditTest, ActiveControlIsForgottenWhenTheControlGoes) {
  auto* e = new TEdit(form_.get());
  e->SetName("Edit1");
  e->SetParent(form_.get());
  e->SetFocus();
  ASSERT_EQ(form_->ActiveControl(), e);
  delete e;
  EXPECT_EQ(form_->ActiveControl(), nullptr);
}

}  // namespace
}  // namespace carvina
