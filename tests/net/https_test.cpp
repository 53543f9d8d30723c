// https goes over TLS and checks the server's certificate: a self-signed
// one is refused. xir-webserver serves https with the certificate it is
// given.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/net/http_client.h"
#include "platform/sys/errors.h"
#include "tests/common/programs.h"
#include "tests/common/throws.h"
#include "tests/net/test_servers.h"

namespace carvina {
namespace {

struct SelfSigned {
  SelfSigned() {
    key = EVP_RSA_gen(2048);
    cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name,
                                              const_cast<char*>("IP:127.0.0.1"));
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert, key, EVP_sha256());
  }
  // The certificate and the key as PEM files in a folder of the test's own.
  void WriteFiles(const std::string& dir) {
    certPath = dir + "/cert.pem";
    keyPath = dir + "/key.pem";
    FILE* f = std::fopen(certPath.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(keyPath.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string certPath, keyPath;
};

struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/carvina-tls-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

TEST(HttpsClient, UntrustedCertificateIsRefused) {
  SelfSigned identity;
  httplib::SSLServer server(identity.cert, identity.key);
  ASSERT_TRUE(server.is_valid());
  int hits = 0;
  server.Post("/sql", [&hits](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("linhas", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread loop([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  TIdHTTP http;
  EXPECT_THROW_PREFIX(http.Post("https://127.0.0.1:" + std::to_string(port) + "/sql", {"q=1"}),
                      "EIdException", "Falha na conexão segura com 127.0.0.1:" + std::to_string(port));
  server.stop();
  loop.join();
  EXPECT_EQ(hits, 0);
}

TEST(HttpsWebServer, ServesTheCertificateItIsGiven) {
  SelfSigned identity;
  TempDir dir;
  identity.WriteFiles(dir.path);
  testprog::TWebServer server(testprog::ProgramPath("xir-webserver"),
                              {"--quiet", "--tls-cert", identity.certPath, "--tls-key", identity.keyPath});
  // A client that trusts that certificate alone gets an answer (the refusal
  // of a request that names no database).
  httplib::SSLClient client("127.0.0.1", server.Port());
  client.set_ca_cert_path(identity.certPath.c_str());
  client.enable_server_certificate_verification(true);
  auto res = client.Post("/xir/ixirwebserver.dll/sql", "z=false&db=&u=&p=&q=select+1&",
                         "application/x-www-form-urlencoded");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_GT(res->status, 0);
  // Plain http gets no reply there.
  TIdHTTP http;
  http.SetReadTimeout(5000);
  EXPECT_THROW(http.Post("http://127.0.0.1:" + std::to_string(server.Port()) + "/xir/ixirwebserver.dll/sql",
                         {"q=1"}),
               EIdException);
}

TEST(HttpsWebServer, RefusesAnIncompleteOrUnreadableIdentity) {
  SelfSigned identity;
  TempDir dir;
  identity.WriteFiles(dir.path);
  const std::string exe = testprog::ProgramPath("xir-webserver");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  for (const Case& c : {Case{{"--tls-cert", identity.certPath}, "--tls-cert and --tls-key go together"},
                        Case{{"--tls-key", identity.keyPath}, "--tls-cert and --tls-key go together"},
                        Case{{"--tls-cert", dir.path + "/none.pem", "--tls-key", identity.keyPath},
                             "--tls-cert: cannot read a PEM file"},
                        Case{{"--tls-cert", identity.certPath, "--tls-key", identity.certPath},
                             "the TLS certificate and key are no pair"}}) {
    std::vector<std::string> argv{exe, "--listen", "127.0.0.1:0", "--quiet"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testprog::TRunResult r = testprog::RunProgram(argv);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace carvina
