#include "platform/sys/component.h"

#include <gtest/gtest.h>

namespace carvina {
namespace {

TEST(GlobalComponents, FoundByNameInAnyCaseOldestFirstUntilUnregistered) {
  TComponent first, second, other;
  first.SetName("FormPrincipal");
  second.SetName("FORMPRINCIPAL");
  other.SetName("Outro");
  RegisterGlobalComponent(&first);
  RegisterGlobalComponent(&second);
  RegisterGlobalComponent(&other);
  EXPECT_EQ(FindGlobalComponent("formprincipal"), &first);
  EXPECT_EQ(FindGlobalComponent("OUTRO"), &other);
  EXPECT_EQ(FindGlobalComponent("Nenhum"), nullptr);
  UnregisterGlobalComponent(&first);
  EXPECT_EQ(FindGlobalComponent("FormPrincipal"), &second);
  UnregisterGlobalComponent(&second);
  UnregisterGlobalComponent(&other);
  EXPECT_EQ(FindGlobalComponent("FormPrincipal"), nullptr);
}

}  // namespace
}  // namespace carvina
