// Checks of the errors a statement raises: the platform class and the
// message, whole, in part or by its start; Thrown for the checks of the
// error's other parts.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/sys/errors.h"

#define CARVINA_EXPECT_THROW_(stmt, cls, check)                            \
  do {                                                                     \
    try {                                                                  \
      stmt;                                                                \
      ADD_FAILURE() << "no exception from " #stmt;                         \
    } catch (const carvina::Exception& e_) {                               \
      EXPECT_EQ(e_.ClassName(), cls);                                      \
      check;                                                               \
    }                                                                      \
  } while (0)

// The exception's class name and its whole message.
#define EXPECT_THROW_MSG(stmt, cls, msg) \
  CARVINA_EXPECT_THROW_(stmt, cls, EXPECT_EQ(e_.Message(), msg))
// The message only has to contain the text.
#define EXPECT_THROW_HAS(stmt, cls, part) \
  CARVINA_EXPECT_THROW_(stmt, cls, EXPECT_NE(e_.Message().find(part), std::string::npos) << e_.Message())
// The message begins with the text.
#define EXPECT_THROW_PREFIX(stmt, cls, prefix) \
  CARVINA_EXPECT_THROW_(stmt, cls, EXPECT_EQ(e_.Message().rfind(prefix, 0), 0u) << e_.Message())

namespace carvina::testutil {

// The error of type E that f raises; a test failure and nothing when f
// raises none, or an error of another platform class.
template <class E = Exception, class F>
std::optional<E> Thrown(F&& f) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    if (auto* wanted = dynamic_cast<const E*>(&e)) return *wanted;
    ADD_FAILURE() << "unexpected " << e.ClassName() << ": " << e.Message();
  }
  return std::nullopt;
}

}  // namespace carvina::testutil
