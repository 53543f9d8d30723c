// The client dataset's binary data packet (the form SaveToStream and the
// providers write by default), and the choice between the two forms.
// The layout is described in packet_binary.cpp.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/packet.h"

namespace carvina {

// The four signature bytes 96 19 E0 BD.
bool IsBinaryPacket(std::string_view bytes);

// Raises EDatabaseError with a clear message for bytes that are no valid
// binary packet (truncated, counts beyond the bytes, a size or type out of
// range). A packet with a change log reads as its current rows.
TPacketPtr ReadBinaryPacket(std::string_view bytes, TPacketAbout* about = nullptr);

// Current rows only, no change log; text fields Windows-1252.
std::string WriteBinaryPacket(const TPacket& packet);
// Every stored row with its status, and the change log.
std::string WriteStoredBinaryPacket(const TStoredPacket& packet);
TStoredPacket ReadStoredBinaryPacket(std::string_view bytes, TPacketAbout* about = nullptr);

// Either form, told by its first bytes: the binary signature, else XML
// (whose reader refuses what is no packet at all).
TPacketPtr ReadPacket(std::string_view bytes, TPacketAbout* about = nullptr);
std::string WritePacket(const TPacket& packet, TDataPacketFormat format);

// The same with every stored row, its status and the change log kept, so
// that a packet converted to the other form and back holds what it held.
TStoredPacket ReadStoredPacket(std::string_view bytes, TPacketAbout* about = nullptr);
std::string WriteStoredPacket(const TStoredPacket& packet, TDataPacketFormat format);

}  // namespace carvina
