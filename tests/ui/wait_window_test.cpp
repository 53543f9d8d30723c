#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/backend_headless.h"
#include "platform/ui/wait_window.h"

namespace carvina {
namespace {

TEST(WaitWindow, ShownAtTheBottomLeftAndGoneWithItsOwner) {
  THeadlessBackend backend;
  backend.SetScreenHeight(1080);
  TUiBackend* old = SetCurrentBackend(&backend);
  {
    auto w = std::make_unique<TWaitWindow>();
    EXPECT_TRUE(backend.WaitWindows().empty());  // made hidden
    w->Show();
    ASSERT_EQ(backend.WaitWindows().size(), 1u);
    const TWaitWindowRecord& r = backend.WaitWindows()[0];
    EXPECT_EQ(r.Caption, "Aguarde...");
    EXPECT_EQ(r.Text, "Conectando ao WebServer");
    EXPECT_EQ(r.Left, 10);
    EXPECT_EQ(r.Top, 980);
    EXPECT_EQ(r.Width, 300);
    EXPECT_EQ(r.Height, 40);
    EXPECT_FALSE(r.Destroyed);
  }
  EXPECT_TRUE(backend.WaitWindows()[0].Destroyed);
  SetCurrentBackend(old);
}

}  // namespace
}  // namespace carvina
