// Helpers of the client dataset tests: error checks and the CLIENTES table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/db/clientes.h"
#include "platform/sys/errors.h"

// Runs the statement and checks the exception's platform class and message.
#define EXPECT_THROW_MSG(stmt, cls, msg)                                   \
  do {                                                                     \
    try {                                                                  \
      stmt;                                                                \
      ADD_FAILURE() << "no exception from " #stmt;                          \
    } catch (const carvina::Exception& e_) {                               \
      EXPECT_EQ(e_.ClassName(), cls);                                      \
      EXPECT_EQ(e_.Message(), msg);                                        \
    }                                                                      \
  } while (0)

// Same, for a message that only has to contain the text.
#define EXPECT_THROW_HAS(stmt, cls, part)                                  \
  do {                                                                     \
    try {                                                                  \
      stmt;                                                                \
      ADD_FAILURE() << "no exception from " #stmt;                          \
    } catch (const carvina::Exception& e_) {                               \
      EXPECT_EQ(e_.ClassName(), cls);                                      \
      EXPECT_NE(e_.Message().find(part), std::string::npos) << e_.Message(); \
    }                                                                      \
  } while (0)

