#include "tools/webserver/options.h"

#include <gtest/gtest.h>

namespace carvina {
namespace {

TEST(ServerOptions, ReadsEveryOption) {
  TServerOptions o = ParseServerOptions(
      {"--listen", "127.0.0.1:0", "--alias", "demo=127.0.0.1/3050:/db/a.fdb", "--alias",
       "x=y=z", "--max-body", "1024", "--threads", "4", "--idle-seconds", "5",
       "--pool-per-key", "3", "--pool-total", "7", "--pool-wait-seconds", "2",
       "--pool-max-age-seconds", "9", "--request-seconds", "11", "--per-address", "12",
       "--max-connections", "13", "--attach-per-address", "2", "--statement-timeout", "14",
       "--lock-timeout", "15", "--max-reply", "4096", "--compression-level", "6", "--blob-readers", "0",
       "--body-memory", "65536", "--reply-memory", "131072", "--public-stats", "--quiet"});
  EXPECT_EQ(o.Host, "127.0.0.1");
  EXPECT_EQ(o.Port, 0);
  EXPECT_EQ(o.Aliases.at("demo"), "127.0.0.1/3050:/db/a.fdb");
  EXPECT_EQ(o.Aliases.at("x"), "y=z");
  EXPECT_EQ(o.MaxBody, 1024u);
  EXPECT_EQ(o.Threads, 4);
  EXPECT_EQ(o.IdleSeconds, 5);
  EXPECT_EQ(o.PoolPerKey, 3);
  EXPECT_EQ(o.PoolTotal, 7);
  EXPECT_EQ(o.PoolWaitSeconds, 2);
  EXPECT_EQ(o.PoolMaxAgeSeconds, 9);
  EXPECT_EQ(o.RequestSeconds, 11);
  EXPECT_EQ(o.PerAddress, 12);
  EXPECT_EQ(o.MaxConnections, 13);
  EXPECT_EQ(o.AttachPerAddress, 2);
  EXPECT_EQ(o.StatementSeconds, 14);
  EXPECT_EQ(o.LockSeconds, 15);
  EXPECT_EQ(o.MaxReply, 4096u);
  EXPECT_EQ(o.CompressionLevel, 6);
  EXPECT_EQ(o.BlobReaders, 0);
  EXPECT_EQ(o.BodyMemory, 65536u);
  EXPECT_EQ(o.ReplyMemory, 131072u);
  EXPECT_TRUE(o.PublicStats);
  EXPECT_TRUE(o.Quiet);
}

TEST(ServerOptions, TakesValuesAfterAnEqualsSignToo) {
  TServerOptions o = ParseServerOptions(
      {"--listen=0.0.0.0:81", "--alias=demo=h:/db/a=b.fdb", "--threads=3", "--max-body=2048"});
  EXPECT_EQ(o.Host, "0.0.0.0");
  EXPECT_EQ(o.Port, 81);
  EXPECT_EQ(o.Aliases.at("demo"), "h:/db/a=b.fdb");
  EXPECT_EQ(o.Threads, 3);
  EXPECT_EQ(o.MaxBody, 2048u);
}

TEST(ServerOptions, ListensOnIPv4NamesAndBracketedIPv6) {
  const struct {
    const char* listen;
    const char* host;
    int port;
  } cases[] = {
      {"127.0.0.1:0", "127.0.0.1", 0},
      {"localhost:8080", "localhost", 8080},
      {"[::1]:9000", "::1", 9000},
      {"[::]:80", "::", 80},
      {"[fe80::1%lo]:1", "fe80::1%lo", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listen);
    TServerOptions o = ParseServerOptions({"--listen", c.listen});
    EXPECT_EQ(o.Host, c.host);
    EXPECT_EQ(o.Port, c.port);
  }
}

TEST(ServerOptions, DefaultsListenOnLoopbackWithBodiesOfOneMebibyte) {
  TServerOptions o = ParseServerOptions({});
  EXPECT_EQ(o.Host, "127.0.0.1");
  EXPECT_EQ(o.Port, 8080);
  EXPECT_EQ(o.MaxBody, 1024u * 1024);
  EXPECT_FALSE(o.PublicStats);
  EXPECT_EQ(o.PoolPerKey, 16);
  EXPECT_EQ(o.PoolTotal, 64);
}

TEST(ServerOptions, RefusesBadCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {"--listen"},           {"--listen", "8080"},     {"--listen", "h:port"},
      {"--listen", "h:70000"}, {"--alias", "noequals"}, {"--alias", "=db"},
      {"--alias", "name="},   {"--max-body", "0"},      {"--max-body", "12k"},
      {"--threads", "-1"},    {"--frobnicate"},         {"--statement-timeout", "0"},
      {"--lock-timeout", "0"}, {"--per-address", "0"},  {"--max-reply", "0"},
      {"--compression-level", "10"}, {"--blob-readers", "-1"},
      // A bare IPv6 address leaves the port in doubt; brackets must close.
      {"--listen", "::1:80"},  {"--listen", "[::1]80"}, {"--listen", "[::1"},
      {"--listen", "[]:80"},   {"--listen", "[::1]:"},  {"--listen=[::1]:x"},
      {"--quiet=yes"},         {"--public-stats=1"},    {"--threads="},
      {"--body-memory", "0"},  {"--reply-memory", "0"}, {"--version"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_THROW(ParseServerOptions(args), EUsageError);
  }
}

TEST(ServerOptions, ReadsTheStatementBoundsHostsAndShares) {
  TServerOptions o = ParseServerOptions(
      {"--max-statement-bytes", "4096", "--max-statement-terms", "50", "--max-statement-depth", "9",
       "--connect-timeout", "3", "--db-host", "fb1", "--db-host", "10.0.0.5", "--threads", "12",
       "--work-per-address", "3", "--work-per-user", "4"});
  EXPECT_EQ(o.MaxStatementBytes, 4096u);
  EXPECT_EQ(o.MaxStatementTerms, 50);
  EXPECT_EQ(o.MaxStatementDepth, 9);
  EXPECT_EQ(o.ConnectSeconds, 3);
  EXPECT_EQ(o.DatabaseHosts, (std::vector<std::string>{"fb1", "10.0.0.5"}));
  EXPECT_EQ(o.WorkPerAddress, 3);
  EXPECT_EQ(o.WorkPerUser, 4);
  EXPECT_EQ(o.ReserveWorkers, 3);  // a quarter of the workers unless told
  EXPECT_EQ(ParseServerOptions({"--threads", "4", "--reserve-workers", "9"}).ReserveWorkers, 3);
  EXPECT_EQ(ParseServerOptions({"--reserve-workers", "0"}).ReserveWorkers, 0);
  const TServerOptions d = ParseServerOptions({});
  EXPECT_TRUE(d.DatabaseHosts.empty());  // loopback only
  EXPECT_EQ(d.ConnectSeconds, 5);
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--max-statement-terms", "0"}, {"--connect-timeout", "0"}, {"--db-host", ""},
        {"--work-per-address", "0"}, {"--reserve-workers", "-1"}, {"--db-host"}}) {
    SCOPED_TRACE(bad[0]);
    EXPECT_THROW(ParseServerOptions(bad), EUsageError);
  }
}

}  // namespace
}  // namespace carvina
