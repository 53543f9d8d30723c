#include <gtest/gtest.h>

#include <functional>

#include "platform/sys/errors.h"
#include "platform/ui/stdctrls.h"
#include "ui_fixture.h"

namespace carvina {
namespace {

using ListBoxTest = UiTest;

TEST_F(ListBoxTest, SelectionFollowsItsLine) {
  struct Case {
    const char* what;
    int selected;  // before the change
    std::function<void(TListBoxItems&)> change;
    int want;
  };
  const Case cases[] = {
      {"line added at the end", 1, [](TListBoxItems& l) { l.Add("x"); }, 1},
      {"line inserted before it", 1, [](TListBoxItems& l) { l.Insert(0, "x"); }, 2},
      {"line inserted after it", 1, [](TListBoxItems& l) { l.Insert(2, "x"); }, 1},
      {"line before it deleted", 2, [](TListBoxItems& l) { l.Delete(0); }, 1},
      {"line after it deleted", 0, [](TListBoxItems& l) { l.Delete(2); }, 0},
      {"its own line deleted", 1, [](TListBoxItems& l) { l.Delete(1); }, -1},
      {"its own line replaced", 1, [](TListBoxItems& l) { l.Put(1, "y"); }, 1},
      {"list cleared", 1, [](TListBoxItems& l) { l.Clear(); }, -1},
      {"nothing selected stays so", -1, [](TListBoxItems& l) { l.Insert(0, "x"); }, -1},
      {"text replaced", 0, [](TListBoxItems& l) { l.SetText("SP/SAO PAULO\r\n"); }, -1},
      {"no line deleted at -1", 1, [](TListBoxItems& l) { l.Delete(-1); }, 1},
  };
  TListBox& lb = Make<TListBox>("ListBox1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lb.Items().Clear();
    lb.Items().Add("SP/SAO PAULO");
    lb.Items().Add("MG/BELO HORIZONTE");
    lb.Items().Add("RJ/RIO DE JANEIRO");
    lb.SetItemIndex(c.selected);
    c.change(lb.Items());
    EXPECT_EQ(lb.ItemIndex(), c.want);
  }
}

TEST_F(ListBoxTest, SameLineTwiceIsFollowedByPosition) {
  TListBox& lb = Make<TListBox>("ListBox1");
  for (const char* s : {"SP/A", "SP/A", "SP/A"}) lb.Items().Add(s);
  lb.SetItemIndex(2);
  lb.Items().Delete(0);
  EXPECT_EQ(lb.ItemIndex(), 1);
}

TEST_F(ListBoxTest, IndexOutOfRangeSelectsNothing) {
  TListBox& lb = Make<TListBox>("ListBox1");
  EXPECT_EQ(lb.ItemIndex(), -1);
  lb.SetItemIndex(0);  // empty list
  EXPECT_EQ(lb.ItemIndex(), -1);
  lb.Items().Add("a");
  lb.SetItemIndex(0);
  lb.SetItemIndex(5);
  EXPECT_EQ(lb.ItemIndex(), -1);
  lb.SetItemIndex(0);
  lb.SetItemIndex(-3);
  EXPECT_EQ(lb.ItemIndex(), -1);
}

TEST_F(ListBoxTest, DeletingWithNothingSelectedDoesNothing) {
  TListBox& lb = Make<TListBox>("ListBox1");
  lb.Items().Add("a");
  lb.Items().Delete(lb.ItemIndex());
  lb.Items().Delete(1);
  EXPECT_EQ(lb.Items().Count(), 1);
  EXPECT_THROW(lb.Items()[1], EListError);  // reading a line that is not there
}

TEST_F(ListBoxTest, AFailedLoadLeavesTheLines) {
  TListBox& lb = Make<TListBox>("ListBox1");
  lb.Items().Add("SP/SANTOS");
  lb.SetItemIndex(0);
  EXPECT_THROW(lb.Items().LoadFromFile("/nonexistent/dir/lista.txt"), EFOpenError);
  EXPECT_EQ(lb.Items().Count(), 1);
  EXPECT_EQ(lb.ItemIndex(), 0);
}

TEST_F(ListBoxTest, ClicksAndKeysSelectAsTheUserDoes) {
  TListBox& lb = Make<TListBox>("ListBox1");
  for (const char* s : {"a", "b", "c"}) lb.Items().Add(s);
  int clicks = 0, dbl = 0;
  lb.OnClick = [&](TComponent*) { ++clicks; };
  lb.OnDblClick = [&](TComponent*) { ++dbl; };
  lb.ClickItem(1);
  EXPECT_EQ(lb.ItemIndex(), 1);
  EXPECT_EQ(form_->ActiveControl(), &lb);
  lb.PressKey(vk::Down);
  EXPECT_EQ(lb.ItemIndex(), 2);
  lb.PressKey(vk::Down);  // already the last
  EXPECT_EQ(lb.ItemIndex(), 2);
  lb.PressKey(vk::Home);
  EXPECT_EQ(lb.ItemIndex(), 0);
  lb.DblClickItem(2);
  EXPECT_EQ(clicks, 4);
  EXPECT_EQ(dbl, 1);
}

}  // namespace
}  // namespace carvina
