// The client dataset's XML data packet (DATAPACKET Version="2.0").
#pragma once

#include <string>
#include <string_view>

#include "platform/db/packet.h"

namespace carvina {

// Raises EDatabaseError with a clear message for bytes that are no valid
// packet (truncated, a wrong value for a field type, an unknown fieldtype,
// a bad entity, nothing at all). A packet without encoding declaration is
// Windows-1252; a declared UTF-8 one is converted to Windows-1252.
TPacketPtr ReadXmlPacket(std::string_view bytes);

// Writes the classic layout, Windows-1252, no encoding declaration.
std::string WriteXmlPacket(const TPacket& packet);

}  // namespace carvina
