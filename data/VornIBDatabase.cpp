#include "data/VornIBDatabase.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "data/Resources.h"
#include "platform/net/http_client.h"
#include "platform/sys/convert.h"
#include "platform/sys/cp1252.h"
#include "platform/sys/ini.h"
#include "platform/ui/dialogs.h"

namespace carvina {

namespace {

// Set only by the tests (see tests/data/settings_seam.h); empty in the
// shipped module, which always reads the fixed path.
std::string& SettingsPathOverride() {
  static std::string path;
  return path;
}

}  // namespace

std::string SetSettingsPathForTests(const std::string& path) {
  return std::exchange(SettingsPathOverride(), path);
}

const std::string& SettingsFilePath() {
  const std::string& o = SettingsPathOverride();
  return o.empty() ? LoadResString(rsSettingsFile) : o;
}

TVornIBDatabase::TVornIBDatabase(TComponent* owner)
    : TIBDatabase(owner), props_(std::make_unique<TVornMultiTierProps>()) {}

TVornIBDatabase::~TVornIBDatabase() {
  try {
    SetConnected(false);
  } catch (...) {
    // A detach that fails while the component goes away has no one to
    // tell; the platform destructor drops the attachment regardless.
  }
}

void TVornIBDatabase::LoadRegProps() {
  if (!useRegProps_) return;
  // Read once for the eight keys, not once per key.
  TMemIniFile ini(SettingsFilePath());
  const std::string& s = LoadResString(rsSectionGeneral);
  TVornMultiTierProps& p = *props_;
  p.Active = ini.ReadBool(s, LoadResString(rsKeyWebServerActive), false);
  p.ShowWait = ini.ReadBool(s, LoadResString(rsKeyWebServerShowWait), false);
  p.URL = ini.ReadString(s, LoadResString(rsKeyURLBase), "");
  p.UseProxy = ini.ReadBool(s, LoadResString(rsKeyProxyEnabled), false);
  p.ProxyHost = ini.ReadString(s, LoadResString(rsKeyProxyHost), "");
  p.ProxyPort = ini.ReadInteger(s, LoadResString(rsKeyProxyPorta), 0);
  p.ProxyUser = ini.ReadString(s, LoadResString(rsKeyProxyUsuario), "");
  p.ProxyPass = ini.ReadString(s, LoadResString(rsKeyProxySenha), "");
  // Each reader is one more attachment and thread per large fetch: off
  // unless the administrator asks, and never more than a few.
  const int readers = ini.ReadInteger(s, LoadResString(rsKeyBlobReaders), 0);
  SetBlobReadAttachments(std::clamp(readers, 0, kMaxBlobReaders));
}

void TVornIBDatabase::DoConnect() {
  LoadRegProps();
  // Refused here, as the server refuses a wrong login (see IsUserNameTooLong).
  const bool tooLong = IsUserNameTooLong(Params().Values("user_name"));
  if (!props_->Active) {
    if (tooLong)
      throw EIBInterBaseError(
          "Your user name and password are not defined. Ask your database administrator to set "
          "up a Firebird login.",
          -902, 335544472);
    TIBDatabase::DoConnect();
    return;
  }
  const std::vector<std::string> lines = {
      "db=" + DatabaseName(),
      "u=" + Params().Values("user_name"),
      "p=" + Params().Values("password"),
  };
  std::string reply = "true";
  if (alwaysConnected_ && tooLong) {
    reply = "false";  // what a web server answers for it, without asking one
  } else if (alwaysConnected_) {
    // A client of its own for the one login, without the proxy settings.
    TIdHTTP http;
    reply = http.Post(props_->URL + "/" + props_->WebServer + "/login", lines);
  }
  const std::string lower = LowerCaseAscii(reply);
  connected_ = lower == "true";
  if (lower == "false") Dialogs().RawError(LoadResString(rsLoginRefused) + "\r" + reply);
}

void TVornIBDatabase::DoDisconnect() {
  if (props_->Active)
    connected_ = false;
  else
    TIBDatabase::DoDisconnect();
}

bool TVornIBDatabase::GetConnected() const {
  return props_->Active ? connected_ : TIBDatabase::GetConnected();
}

TVornIBDatabase* TVornIBTransaction::VornDatabase() const {
  return dynamic_cast<TVornIBDatabase*>(DefaultDatabase());
}

bool TVornIBTransaction::MultiTier() const {
  TVornIBDatabase* db = VornDatabase();
  return db && db->MultiTier();
}

void TVornIBTransaction::StartTransaction() {
  if (!MultiTier()) WithLostAttachmentDropped(DefaultDatabase(), [this] { TIBTransaction::StartTransaction(); });
}

void TVornIBTransaction::Commit() {
  if (!MultiTier()) WithLostAttachmentDropped(DefaultDatabase(), [this] { TIBTransaction::Commit(); });
}

bool TVornIBTransaction::Active() const { return !MultiTier() && TIBTransaction::Active(); }

void TVornIBTransaction::SetActive(bool value) {
  TVornIBDatabase* db = VornDatabase();
  if (!db) {
    TIBTransaction::SetActive(value);
    return;
  }
  WithLostAttachmentDropped(db, [&] {
    if (!db->MultiTier() && !db->Connected()) db->SetConnected(true);
    // The connect reads the settings file and may have switched to
    // multi-tier: then there is no attachment to start a transaction on.
    if (db->MultiTier())
      TIBTransaction::SetActive(false);
    else
      TIBTransaction::SetActive(value);
  });
}

}  // namespace carvina
