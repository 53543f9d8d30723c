// The web server failing in multi-tier mode: killed, dying mid-reply, a
// truncated zlib stream, a packet cut in half, an HTTP 500, or no reply at
// all. Each gives the user a message, nothing waits longer than the HTTP
// client's read time-out, and the next statement against a good server works.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sys/files.h"
#include "tests/data/stub_server.h"
#include "tests/window/window_fixture.h"

namespace carvina::faults {
namespace {

using wintest::TMode;

enum class TFault { CutByDeath, TruncatedZlib, HalfPacket, Status500, Hang };

struct FaultCase {
  const char* label;
  TFault fault;
};

class WebServerFaultsTest : public wintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    stub_.Http().Post(".*", [this](const httplib::Request&, httplib::Response& res) { Answer(res); });
    stub_.Start();
    goodUrl_ = web_->Url();
    expected_ = wintest::DataSetRows(*Search()).size();
    ASSERT_GT(expected_, 0u);
  }
  void TearDown() override {
    release_ = true;
    stub_.Stop();
    WindowTest::TearDown();
  }
  void Answer(httplib::Response& res) {
    // A whole packet of the search's shape, as the real server sends it.
    const std::string packet = packet_;
    switch (fault_) {
      case TFault::CutByDeath: {
        // Promises the whole body, sends half, then the connection dies.
        std::string half = datatest::Deflate(packet).substr(0, packet.size() / 4);
        res.set_content_provider(packet.size(), "text/html",
                                 [half](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset > 0) return false;
                                   sink.write(half.data(), half.size());
                                   return true;
                                 });
        break;
      }
      case TFault::TruncatedZlib: {
        std::string z = datatest::Deflate(packet);
        res.set_content(z.substr(0, z.size() / 2), "text/html");
        break;
      }
      case TFault::HalfPacket:
        res.set_content(datatest::Deflate(packet.substr(0, packet.size() / 2)), "text/html");
        break;
      case TFault::Status500:
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
        break;
      case TFault::Hang:
        for (int i = 0; i < 200 && !release_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        res.set_content(datatest::Deflate(packet), "text/html");
        break;
    }
  }
  // Points the database component at a web server: the settings file is
  // read again at the connect.
  void UseServer(const std::string& url) {
    WriteFileAtomic(temp_->File("XIR.ini"), "[General]\r\nWebServerActive=1\r\nURLBase=" + url + "\r\n");
    form_->AIBXIR->SetConnected(false);
    form_->AIBXIR->SetConnected(true);
    form_->AIBXIR->VornMultiTierProps().Compressed = true;
  }
  TVornIBQuery* Search() {
    TypeAndEnter(form_->Edit1, "SÃO");
    return form_->Qry_Cidades;
  }
  void ExpectUsableAgain() {
    UseServer(goodUrl_);
    dialogs_.Clear();
    Search();
    EXPECT_TRUE(dialogs_.Records().empty()) << dialogs_.Last().Text;
    EXPECT_EQ(wintest::DataSetRows(*form_->Qry_Cidades).size(), expected_);
  }

  nettest::LocalServer stub_;
  std::atomic<TFault> fault_{TFault::Status500};
  std::atomic<bool> release_{false};
  std::string packet_;
  std::string goodUrl_;
  size_t expected_ = 0;
};

TEST_P(WebServerFaultsTest, EachFaultGivesAMessageAndTheNextStatementWorks) {
  // The packet of the search's rows, as the real server gave them, to cut up.
  packet_ = WriteXmlPacket(*form_->Qry_Cidades->Data());
  const FaultCase cases[] = {{"connection dies mid-reply", TFault::CutByDeath},
                             {"truncated zlib stream", TFault::TruncatedZlib},
                             {"packet cut in half", TFault::HalfPacket},
                             {"HTTP 500", TFault::Status500},
                             {"no reply (read time-out)", TFault::Hang}};
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    fault_ = c.fault;
    release_ = false;
    UseServer("http://127.0.0.1:" + std::to_string(stub_.Port()) + "/xir");
    form_->Qry_Cidades->IdHTTP().SetReadTimeout(c.fault == TFault::Hang ? 500 : 10000);
    dialogs_.Clear();
    Search();
    release_ = true;
    ASSERT_FALSE(dialogs_.Records().empty()) << "the user is told";
    EXPECT_FALSE(dialogs_.Last().Text.empty());
    EXPECT_FALSE(form_->Qry_Cidades->Active());
    form_->Qry_Cidades->IdHTTP().SetReadTimeout(TIdHTTP::DefaultReadTimeout);
    ExpectUsableAgain();
  }
}

// The real xir-webserver killed: the next statement fails with a message,
// the one after it, against a server started again, works.
TEST_P(WebServerFaultsTest, KilledWebServer) {
  wintest::TWebServer own;
  UseServer(own.Url());
  dialogs_.Clear();
  Search();
  ASSERT_TRUE(dialogs_.Records().empty());
  own.Stop(SIGKILL);
  Search();
  ASSERT_FALSE(dialogs_.Records().empty());
  EXPECT_FALSE(form_->Qry_Cidades->Active());
  ExpectUsableAgain();
}

INSTANTIATE_TEST_SUITE_P(Modes, WebServerFaultsTest, ::testing::Values(TMode::MultiTier), wintest::ModeName);

}  // namespace
}  // namespace carvina::faults
