// The binary data packet as the web server's replies may bring it: read it,
// load it into a client dataset, walk every row and read every field as
// text. A packet that reads must write back to the same bytes, and its XML
// form must read back to the same fields and values.
#include <cmath>

#include "platform/db/dataset.h"
#include "platform/db/packet_binary.h"
#include "platform/db/packet_xml.h"
#include "tests/fuzz/fuzz_common.h"

using namespace carvina;
using carvina::fuzz::Show;

static bool SameCell(const TCell& x, const TCell& y) {
  return x.Null == y.Null && x.Int == y.Int && x.Bytes == y.Bytes &&
         (x.Float == y.Float || (std::isnan(x.Float) && std::isnan(y.Float)));
}

static void ExpectSame(const TPacket& a, const TPacket& b, const char* what) {
  FUZZ_CHECK(a.RowCount() == b.RowCount(), std::string(what) + ": row count");
  FUZZ_CHECK(a.Fields().size() == b.Fields().size(), std::string(what) + ": field count");
  for (size_t c = 0; c < a.Fields().size(); ++c) {
    const TFieldDef& x = a.Fields()[c];
    const TFieldDef& y = b.Fields()[c];
    FUZZ_CHECK(x.Name == y.Name && x.DataType == y.DataType && x.Size == y.Size &&
                   x.Precision == y.Precision && x.Scale == y.Scale && x.Required == y.Required &&
                   x.ReadOnly == y.ReadOnly && x.Hidden == y.Hidden && x.Origin == y.Origin,
               std::string(what) + ": field " + Show(x.Name) + " / " + Show(y.Name) + " " +
                   FieldTypeName(x.DataType) + " / " + FieldTypeName(y.DataType));
    for (size_t r = 0; r < a.RowCount(); ++r)
      FUZZ_CHECK(SameCell(a.Cell(r, c), b.Cell(r, c)),
                 std::string(what) + ": row " + std::to_string(r) + " field " + Show(x.Name));
  }
}

static void Run(std::string_view bytes) {
  TPacketPtr packet = ReadBinaryPacket(bytes);
  FUZZ_CHECK(packet != nullptr, "ReadBinaryPacket returned no packet");

  TClientDataSet ds;
  ds.SetData(packet);
  FUZZ_CHECK(ds.Active(), "SetData left the dataset closed");
  size_t rows = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (int i = 0; i < ds.FieldCount(); ++i) (void)ds.Fields(i).AsString();
    FUZZ_CHECK(++rows <= packet->RowCount(), "the cursor walks past the last row");
  }
  FUZZ_CHECK(rows == packet->RowCount(), "walked " + std::to_string(rows) + " rows");

  std::string w1;
  try {
    w1 = WriteBinaryPacket(*packet);
  } catch (const EDatabaseError&) {
    return;  // refused clearly: a repeated name made longer than the form allows
  }
  TPacketPtr again;
  try {
    again = ReadBinaryPacket(w1);
  } catch (const Exception& e) {
    fuzz::Fail(__FILE__, __LINE__, "a written packet does not read back", e.Message() + " in " + Show(w1, 400));
  }
  ExpectSame(*packet, *again, "binary round trip");
  std::string w2 = WriteBinaryPacket(*again);
  FUZZ_CHECK(w1 == w2, "write/read/write differs:\n    " + Show(w1, 400) + "\n    " + Show(w2, 400));

  std::string xml = WriteXmlPacket(*packet);
  TPacketPtr fromXml;
  try {
    fromXml = ReadXmlPacket(xml);
  } catch (const Exception& e) {
    fuzz::Fail(__FILE__, __LINE__, "the XML form does not read back", e.Message() + " in " + Show(xml, 400));
  }
  ExpectSame(*packet, *fromXml, "binary to XML");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::Guard([&] { Run(std::string_view(reinterpret_cast<const char*>(data), size)); });
}
