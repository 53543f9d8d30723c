// Attachments over the Firebird client: one TIBDatabase with its own
// transaction per attachment, WIN1252 on the wire.
#pragma once

#include "tools/webserver/pool.h"

namespace carvina {

class TIBAttachmentFactory : public TAttachmentFactory {
 public:
  std::unique_ptr<TAttachment> Attach(const std::string& database, const std::string& user,
                                      const std::string& password) override;
  bool IsConnectionLost(const std::exception& e) const override;
};

}  // namespace carvina
