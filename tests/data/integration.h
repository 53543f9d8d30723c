// The real parts of the integration tests: the Firebird server of the test
// run (tests/fbserver.sh), a database filled by xir-seed, and an
// xir-webserver started by the test on a port of the system's choice and
// stopped by its PID.
#pragma once

#include <gtest/gtest.h>

#include "tests/common/fb_test_db.h"
#include "tests/common/programs.h"

namespace carvina::datatest {

bool ProgramsBuilt();
// Empty when the test server and the programs are there, else the reason
// for CARVINA_REQUIRE.
std::string RealPartsMissing();

// "http://127.0.0.1:PORT/xir" (Url()): the module's URL; any program name
// below it reaches the server.
using WebServerProcess = testprog::TWebServer;

// Started on first use, once per test process, for the seeded database;
// tests that write start one of their own, so that it lets go of their
// database before it is dropped.
WebServerProcess& WebServer();

// A database filled by xir-seed, made once per test process and dropped
// when the tests end. Read-only for the tests: statements that write use
// databases of their own.
using SeededDatabase = testprog::TSeededDatabase;
const SeededDatabase& Seeded();

}  // namespace carvina::datatest
