// The XML data packet as the web server's plain replies bring it: read it,
// load it into a client dataset, walk every row and read every field as text.
// A packet that reads must also survive being written and read back, and
// its binary form must give the same XML again.
#include "platform/db/dataset.h"
#include "platform/db/packet_binary.h"
#include "platform/db/packet_xml.h"
#include "tests/fuzz/fuzz_common.h"

using namespace carvina;
using carvina::fuzz::Show;

static void Run(std::string_view bytes) {
  TPacketPtr packet = ReadXmlPacket(bytes);
  FUZZ_CHECK(packet != nullptr, "ReadXmlPacket returned no packet");

  TClientDataSet ds;
  ds.SetData(packet);
  FUZZ_CHECK(ds.Active(), "SetData left the dataset closed");
  FUZZ_CHECK(ds.RecordCount() == static_cast<int>(packet->RowCount()),
             std::to_string(ds.RecordCount()) + " records for " + std::to_string(packet->RowCount()) + " rows");
  size_t rows = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (int i = 0; i < ds.FieldCount(); ++i) (void)ds.Fields(i).AsString();
    FUZZ_CHECK(++rows <= packet->RowCount(), "the cursor walks past the last row");
  }
  FUZZ_CHECK(rows == packet->RowCount(), "walked " + std::to_string(rows) + " rows");

  // Writing is deterministic and what it writes reads back to the same text.
  std::string w1 = WriteXmlPacket(*packet);
  TPacketPtr again;
  try {
    again = ReadXmlPacket(w1);
  } catch (const Exception& e) {
    fuzz::Fail(__FILE__, __LINE__, "a written packet does not read back",
               e.Message() + " in " + Show(w1, 400));
  }
  FUZZ_CHECK(again->RowCount() == packet->RowCount(), "row count changed over a round trip");
  FUZZ_CHECK(again->Fields().size() == packet->Fields().size(), "column count changed over a round trip");
  std::string w2 = WriteXmlPacket(*again);
  FUZZ_CHECK(w1 == w2, "write/read/write differs:\n    " + Show(w1, 400) + "\n    " + Show(w2, 400));

  std::string bin;
  try {
    bin = WriteBinaryPacket(*packet);
  } catch (const EDatabaseError&) {
    return;  // what the binary form cannot hold (a name over 255 bytes, 65 digits) is refused
  }
  TPacketPtr fromBin;
  try {
    fromBin = ReadBinaryPacket(bin);
  } catch (const Exception& e) {
    fuzz::Fail(__FILE__, __LINE__, "the binary form does not read back", e.Message() + " in " + Show(bin, 400));
  }
  std::string w3 = WriteXmlPacket(*fromBin);
  FUZZ_CHECK(w1 == w3, "XML -> binary -> XML differs:\n    " + Show(w1, 400) + "\n    " + Show(w3, 400));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::Guard([&] { Run(std::string_view(reinterpret_cast<const char*>(data), size)); });
}
