// The client dataset that gets its rows from the host system's web server:
// it writes its parameter values into the statement, posts the statement
// with the database name and credentials, and loads the reply (a data
// packet, zlib-compressed on request) into itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/dataset.h"
#include "platform/net/http_client.h"

namespace carvina {

// What the web server's error pages look like.
namespace xirpage {
inline constexpr const char* kTitle = "<TITLE>XIR.Net</TITLE>";
inline constexpr const char* kOpenMarker =
    "<p align=center><strong><font face=Arial color=#990000 size=6>";
inline constexpr const char* kCloseMarker = "</font></strong></p>";
}  // namespace xirpage

class TXIRAppDataSet : public TClientDataSet {
 public:
  explicit TXIRAppDataSet(TComponent* owner = nullptr);
  ~TXIRAppDataSet() override;

  const std::string& URL() const { return url_; }
  void SetURL(std::string v) { url_ = std::move(v); }
  const std::string& WebServer() const { return webServer_; }
  void SetWebServer(std::string v) { webServer_ = std::move(v); }
  const std::string& AltWebServer() const { return altWebServer_; }
  void SetAltWebServer(std::string v) { altWebServer_ = std::move(v); }
  const std::string& DataBaseName() const { return dataBaseName_; }
  void SetDataBaseName(std::string v) { dataBaseName_ = std::move(v); }
  const std::string& User() const { return user_; }
  void SetUser(std::string v) { user_ = std::move(v); }
  const std::string& Password() const { return password_; }
  void SetPassword(std::string v) { password_ = std::move(v); }
  bool Compressed() const { return compressed_; }
  void SetCompressed(bool v) { compressed_ = v; }
  const std::string& ProxyHost() const { return proxyHost_; }
  void SetProxyHost(std::string v) { proxyHost_ = std::move(v); }
  int32_t ProxyPort() const { return proxyPort_; }
  void SetProxyPort(int32_t v) { proxyPort_ = v; }
  const std::string& ProxyUser() const { return proxyUser_; }
  void SetProxyUser(std::string v) { proxyUser_ = std::move(v); }
  const std::string& ProxyPass() const { return proxyPass_; }
  void SetProxyPass(std::string v) { proxyPass_ = std::move(v); }
  bool UseProxy() const { return useProxy_; }
  void SetUseProxy(bool v) { useProxy_ = v; }

  // Runs one statement through the web server. Afterwards the dataset is
  // open on the rows of a SELECT that succeeded and closed otherwise. Error
  // pages on the plain path, and a plain SELECT reply that is no packet,
  // are shown in an error box and do not raise; transport and HTTP status
  // errors, inflation and compressed load errors propagate.
  void SendSQL(const std::string& S, bool ShowWait);

  // Copies the proxy settings into the HTTP client.
  void ApplyProxySettings();

  // The statement with every parameter reference replaced by its value
  // text. Raises EVariantError for a null value.
  std::string InlineParams(const std::string& S) const;

  // The message an error page carries between its markers.
  static std::string ExtractErrorMessage(const std::string& P);

  // The value text a parameter is written into a statement as.
  static std::string ParamValueText(const TParam& param);

  // The SELECT test: trimmed and in small letters, the statement begins
  // with "select ".
  static bool IsSelectStatement(const std::string& Q);

  TIdHTTP& IdHTTP() { return *http_; }

 private:
  std::unique_ptr<TIdHTTP> http_;
  std::string url_;
  std::string webServer_ = "ixirwebserver.dll";
  std::string altWebServer_ = "xirwebserver.exe";
  std::string dataBaseName_;
  std::string user_;
  std::string password_;
  bool compressed_ = false;
  std::string proxyHost_;
  int32_t proxyPort_ = 0;
  std::string proxyUser_;
  std::string proxyPass_;
  bool useProxy_ = false;
};

}  // namespace carvina
