#include <gtest/gtest.h>

#include "platform/ui/stdctrls.h"
#include "ui_fixture.h"

namespace carvina {
namespace {

using SpinEditTest = UiTest;

TEST_F(SpinEditTest, TextReadsAsAWholeNumber) {
  struct Case {
    const char* text;
    int want;
  };
  const Case cases[] = {
      {"730", 730},
      {"0", 0},
      {"-15", -15},
      {"+7", 7},
      {"", 0},             // nothing typed
      {"12a", 0},          // not a whole number
      {"1.5", 0},
      {"99999999999", 0},  // out of 32 bits
  };
  TSpinEdit& s = Make<TSpinEdit>("STempo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    s.SetText(c.text);
    EXPECT_EQ(s.Value(), c.want);
  }
}

TEST_F(SpinEditTest, EqualBoundsMeanNoRange) {
  TSpinEdit& s = Make<TSpinEdit>("STempo");
  s.SetValue(730);
  EXPECT_EQ(s.Text(), "730");
  s.SetValue(-5000);
  EXPECT_EQ(s.Value(), -5000);
  s.SetValue(1000000);
  EXPECT_EQ(s.Value(), 1000000);
}

TEST_F(SpinEditTest, ARangeBringsValuesIn) {
  TSpinEdit& s = Make<TSpinEdit>("S");
  s.SetMinValue(1);
  s.SetMaxValue(10);
  s.SetValue(50);
  EXPECT_EQ(s.Value(), 10);
  s.SetValue(-2);
  EXPECT_EQ(s.Value(), 1);
  s.SetText("abc");  // unreadable text reads as the lower bound
  EXPECT_EQ(s.Value(), 1);
}

TEST_F(SpinEditTest, TypingTakesDigitsAndSignsOnly) {
  TSpinEdit& s = Make<TSpinEdit>("STempo");
  s.SelectAll();
  s.TypeText("-3x0 ");
  EXPECT_EQ(s.Text(), "-30");
  EXPECT_EQ(s.Value(), -30);
}

TEST_F(SpinEditTest, ArrowsStepTheValue) {
  TSpinEdit& s = Make<TSpinEdit>("STempo");
  s.SetValue(730);
  s.PressKey(vk::Up);
  EXPECT_EQ(s.Value(), 731);
  s.PressKey(vk::Down);
  s.PressKey(vk::Down);
  EXPECT_EQ(s.Value(), 729);
  s.DoSpin(3);
  EXPECT_EQ(s.Value(), 732);
}

}  // namespace
}  // namespace carvina
