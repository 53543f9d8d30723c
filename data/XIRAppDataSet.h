// The client dataset that gets its rows from the host system's web server:
// it writes its parameter values into the statement, posts the statement
// with the database name and credentials, and loads the reply (a data
// packet, zlib-compressed on request) into itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/VornIBClasses.h"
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

  // The web server's address and the way to it, held as the database's
  // multi-tier settings are (Active and ShowWait are not the dataset's:
  // SendSQL is told whether to show the wait window).
  const TVornMultiTierProps& MultiTierProps() const { return props_; }
  void SetMultiTierProps(const TVornMultiTierProps& v) { props_ = v; }

  const std::string& URL() const { return props_.URL; }
  void SetURL(std::string v) { props_.URL = std::move(v); }
  const std::string& WebServer() const { return props_.WebServer; }
  void SetWebServer(std::string v) { props_.WebServer = std::move(v); }
  const std::string& AltWebServer() const { return props_.AltWebServer; }
  void SetAltWebServer(std::string v) { props_.AltWebServer = std::move(v); }
  const std::string& DataBaseName() const { return dataBaseName_; }
  void SetDataBaseName(std::string v) { dataBaseName_ = std::move(v); }
  const std::string& User() const { return user_; }
  void SetUser(std::string v) { user_ = std::move(v); }
  const std::string& Password() const { return password_; }
  void SetPassword(std::string v) { password_ = std::move(v); }
  bool Compressed() const { return props_.Compressed; }
  void SetCompressed(bool v) { props_.Compressed = v; }
  const std::string& ProxyHost() const { return props_.ProxyHost; }
  void SetProxyHost(std::string v) { props_.ProxyHost = std::move(v); }
  int32_t ProxyPort() const { return props_.ProxyPort; }
  void SetProxyPort(int32_t v) { props_.ProxyPort = v; }
  const std::string& ProxyUser() const { return props_.ProxyUser; }
  void SetProxyUser(std::string v) { props_.ProxyUser = std::move(v); }
  const std::string& ProxyPass() const { return props_.ProxyPass; }
  void SetProxyPass(std::string v) { props_.ProxyPass = std::move(v); }
  bool UseProxy() const { return props_.UseProxy; }
  void SetUseProxy(bool v) { props_.UseProxy = v; }

  // Runs one statement through the web server. Afterwards the dataset is
  // open on the rows of a SELECT that succeeded and closed otherwise. Error
  // pages on the plain path, and a plain SELECT reply that is no packet,
  // are shown in an error box and do not raise; transport and HTTP status
  // errors, inflation and compressed load errors propagate. A reply whose
  // end the HTTP client could not see, and whose data ends early (a zlib
  // stream that does not inflate, a packet that does not load and is no
  // XML text up to its closing tag), is a reply cut short: the client's
  // connection error propagates.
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

  // A message as a box shows it: at most kMaxShownText bytes, a longer one
  // cut there and ended in "…" (a page of megabytes would make a box that
  // never appears).
  static constexpr size_t kMaxShownText = 4096;
  static std::string ShownText(const std::string& text);

 private:
  std::unique_ptr<TIdHTTP> http_;
  TVornMultiTierProps props_;
  std::string dataBaseName_;
  std::string user_;
  std::string password_;
};

}  // namespace carvina
