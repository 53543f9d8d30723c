// xir-packet: a data packet on the command line, for an administrator who
// wants to see what the web server sent.
//   xir-packet csv FILE                       the current rows as CSV (UTF-8)
//   xir-packet info FILE                      format, fields, rows, change log
//   xir-packet convert --to xml|binary IN OUT the packet in the other form
// "-" is standard input (and standard output for OUT).
// FILE may be zlib-compressed, as the compressed replies are.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/db/packet.h"

namespace carvina {

// 0 done, 1 a file that cannot be read or written or is no packet, 2 a wrong
// command line. "-" as the input is in, as convert's output out.
int RunPacketTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in);

// The rows as CSV: a header of the field names, one line per row, a null as
// an empty field (an empty text as ""), numbers in the C locale, dates as
// YYYY-MM-DD, date-times as YYYY-MM-DDTHH:MM:SS[.mmm], binary values in base64.
std::string PacketCsv(const TPacket& packet);

// The packet's bytes: inflated when they are a zlib stream.
std::string PacketBytes(const std::string& fileBytes);

}  // namespace carvina
