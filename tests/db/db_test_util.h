// Helpers of the client dataset tests: the CLIENTES table; the error checks
// are the shared ones.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/db/clientes.h"
#include "platform/sys/errors.h"
#include "tests/common/throws.h"
