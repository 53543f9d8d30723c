// https goes over TLS and checks the server's certificate: a self-signed
// one is refused.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <thread>

#include "platform/net/http_client.h"
#include "platform/sys/errors.h"
#include "tests/net/test_servers.h"
#include "tests/common/throws.h"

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
    X509_sign(cert, key, EVP_sha256());
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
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

}  // namespace
}  // namespace carvina
