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
// A packet with a change log (ROW RowState, PARAMS CHANGE_LOG) reads as its
// current rows.
TPacketPtr ReadXmlPacket(std::string_view bytes, TPacketAbout* about = nullptr);

// Writes the classic layout, Windows-1252, no encoding declaration. A field
// name that cannot stand as a ROW attribute name (a blank, '=', '<', '&',
// '"', a control byte...) is written there in the _xHHHH_ form, which the
// reader maps back; FIELD attrname keeps the name itself.
std::string WriteXmlPacket(const TPacket& packet);

// Every stored row with its status (ROW RowState) and the change log
// (PARAMS CHANGE_LOG), read and written as they stand.
TStoredPacket ReadStoredXmlPacket(std::string_view bytes, TPacketAbout* about = nullptr);
std::string WriteStoredXmlPacket(const TStoredPacket& packet);

}  // namespace carvina
