// Loading a 100 000-row CLIENTES packet: our reader and dataset against
// pugixml's DOM parse of the same bytes, the binary packet of the same rows
// against the XML one, and the memory the loaded dataset holds against the
// XML's size.
#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_common.h"
#include "platform/db/dataset.h"
#include "platform/db/packet_binary.h"
#include "platform/db/packet_xml.h"
#include "tests/db/clientes.h"

using namespace carvina;
using namespace carvina::bench;

int main() {
  const TPacketPtr rowsIn = dbtest::ClientesPacket(100000);
  const std::string xml = WriteXmlPacket(*rowsIn);
  const std::string bin = WriteBinaryPacket(*rowsIn);
  const int runs = 5;
  size_t rows = 0;
  double ours = BestSeconds(runs, [&] {
    TClientDataSet ds;
    ds.SetData(ReadXmlPacket(xml));
    rows = static_cast<size_t>(ds.RecordCount());
  });
  size_t binRows = 0;
  double binary = BestSeconds(runs, [&] {
    TClientDataSet ds;
    ds.SetData(ReadBinaryPacket(bin));
    binRows = static_cast<size_t>(ds.RecordCount());
  });
  size_t nodes = 0;
  double pugi = BestSeconds(runs, [&] {
    pugi::xml_document doc;
    doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_latin1);
    nodes = doc.child("DATAPACKET").child("ROWDATA").first_child() ? 1 : 0;
  });
  if (rows != 100000 || binRows != 100000 || nodes != 1) {
    std::fprintf(stderr, "load went wrong: %zu rows\n", rows);
    return 1;
  }
  TClientDataSet ds;
  ds.SetData(ReadXmlPacket(xml));
  size_t memory = ds.Data()->MemoryUsed() + sizeof(TClientDataSet);
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const TField& f = ds.Fields(i);
    memory += sizeof(TField) + f.FieldName().capacity() + f.Origin().capacity();
  }
  Line("packet-load", ours * 1000, "ms", "pugixml", pugi * 1000, 1.0);
  Line("packet-load-binary", binary * 1000, "ms", "packet-load", ours * 1000, 0.5);
  Line("packet-binary-size", static_cast<double>(bin.size()), "bytes", "packet-xml-size",
       static_cast<double>(xml.size()), 1.0);
  Line("packet-memory", static_cast<double>(memory), "bytes", "packet-size", static_cast<double>(xml.size()), 2.0);
  return 0;
}
