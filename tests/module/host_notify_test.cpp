#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module/module.h"

// This program stands for the host: it exports the two functions the
// module calls back.
namespace {
std::vector<std::int32_t> gOpened, gClosed;
}

extern "C" __attribute__((visibility("default"))) void SetLibOpen(std::int32_t id) {
  gOpened.push_back(id);
}
extern "C" __attribute__((visibility("default"))) void ResetLibOpen(std::int32_t id) {
  gClosed.push_back(id);
}

namespace carvina {
namespace {

TEST(HostNotify, TheHostReceivesTheModuleNumber) {
  gOpened.clear();
  gClosed.clear();
  ModuleId = -12345;
  NotifyHostOpened();
  ModuleId = 2147483647;
  NotifyHostClosed();
  EXPECT_EQ(gOpened, std::vector<std::int32_t>{-12345});
  EXPECT_EQ(gClosed, std::vector<std::int32_t>{2147483647});
}

}  // namespace
}  // namespace carvina
