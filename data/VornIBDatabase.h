// The window's database and transaction components. In multi-tier mode
// (VornMultiTierProps().Active, fixed anew from the settings file at every
// connect) the database opens no attachment and, when AlwaysConnected is
// set, logs in to the web server instead; the transaction stands aside.
#pragma once

#include <memory>

#include "data/VornIBClasses.h"
#include "platform/ib/fb_api.h"
#include "platform/ib/ibdatabase.h"
#include "platform/sys/errors.h"

namespace carvina {

class TVornIBDatabase : public TIBDatabase {
 public:
  explicit TVornIBDatabase(TComponent* owner = nullptr);
  ~TVornIBDatabase() override;

  bool AlwaysConnected() const { return alwaysConnected_; }
  void SetAlwaysConnected(bool v) { alwaysConnected_ = v; }
  bool UseRegProps() const { return useRegProps_; }
  void SetUseRegProps(bool v) { useRegProps_ = v; }

  TVornMultiTierProps& VornMultiTierProps() { return *props_; }
  const TVornMultiTierProps& VornMultiTierProps() const { return *props_; }
  void SetVornMultiTierProps(const TVornMultiTierProps& v) { props_->Assign(v); }

  // With UseRegProps, reads the eight keys of the settings file's section
  // "General" into VornMultiTierProps (missing ones take their defaults),
  // and BlobReaders (0 to kMaxBlobReaders, 0 when missing) into
  // BlobReadAttachments.
  void LoadRegProps();
  static constexpr int kMaxBlobReaders = 16;

  // Whether the database's settings say multi-tier right now.
  bool MultiTier() const { return props_->Active; }

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override;

 private:
  bool connected_ = false;  // multi-tier: the last connect counts as connected
  bool alwaysConnected_ = false;
  bool useRegProps_ = true;
  std::unique_ptr<TVornMultiTierProps> props_;
};

// StartTransaction, Commit and Active hide the platform's (they are not
// virtual): they take effect only through this class.
class TVornIBTransaction : public TIBTransaction {
 public:
  explicit TVornIBTransaction(TComponent* owner = nullptr) : TIBTransaction(owner) {}

  void StartTransaction();
  void Commit();
  bool Active() const;
  void SetActive(bool value);

 private:
  TVornIBDatabase* VornDatabase() const;
  bool MultiTier() const;
};

// Runs a direct-mode database operation; when it fails because the
// attachment is gone (server stopped, network cut), the attachment is
// dropped before the error goes on, so the failing command still fails but
// the next operation's connect-if-needed attaches afresh.
template <class F>
void WithLostAttachmentDropped(TIBDatabase* db, F&& operation) {
  try {
    operation();
  } catch (const EIBError& e) {
    if (db && IsConnectionLost(e)) db->ForceClose();
    throw;
  }
}

// The settings file every connect reads.
const std::string& SettingsFilePath();
// Points it at another file (carvina-report's --settings, a test's own);
// an empty path goes back to the fixed one. Returns the one it replaces.
std::string SetSettingsPathForTests(const std::string& path);

}  // namespace carvina
