// Loading a 100 000-row CLIENTES packet: our reader and dataset against
// pugixml's DOM parse of the same bytes in place (packet-load), against the floor, a
// minimal scanner of the same bytes that finds the attribute spans with
// memchr and converts the values into an arena of its own, as every load
// whose rows are kept needs (packet-load-floor; packet-load-floor-warm, for
// scale, refills one arena kept across the rounds, so it pays no fresh
// memory's page faults), and the
// binary packet of the same rows against the XML one (packet-load-binary,
// packet-binary-size); runs interleaved. Then the memory the loaded dataset
// holds against the XML's size.
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "platform/db/dataset.h"
#include "platform/db/packet_binary.h"
#include "platform/db/packet_xml.h"
#include "tests/db/clientes.h"

using namespace carvina;
using namespace carvina::bench;

namespace {

// Days from 1899-12-30 of a civil date (the TDateTime day count).
int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

// The floor: rows of the ROWDATA part as [column, value] runs in one arena,
// numbers as 8 bytes, texts unescaped, dates as day counts; what any loader
// of these bytes has to do at the least. The columns' kinds come with it.
size_t FloorLoad(const std::string& xml, const std::vector<TFieldDef>& fields, std::vector<char>& arena,
                 std::vector<size_t>& rows) {
  arena.clear();
  rows.clear();
  const char* p = xml.data();
  const char* end = p + xml.size();
  const char* data = static_cast<const char*>(memmem(p, xml.size(), "<ROWDATA>", 9));
  if (!data) return 0;
  p = data + 9;
  const size_t n = fields.size();
  for (;;) {
    const char* row = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (!row || std::strncmp(row, "<ROW", 4) != 0 || row[4] == 'D') break;
    p = row + 4;
    rows.push_back(arena.size());
    size_t col = 0;
    while (*p == ' ') {
      const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
      const std::string_view name(p + 1, static_cast<size_t>(eq - p - 1));
      while (col < n && fields[col].Name != name) ++col;
      const char* v = eq + 2;
      const char* q = static_cast<const char*>(std::memchr(v, '"', static_cast<size_t>(end - v)));
      const uint8_t c8 = static_cast<uint8_t>(col);
      arena.push_back(static_cast<char>(c8));
      switch (fields[col < n ? col : 0].DataType) {
        case ftInteger: case ftSmallint: case ftLargeint: {
          int64_t x = 0;
          std::from_chars(v, q, x);
          arena.insert(arena.end(), reinterpret_cast<char*>(&x), reinterpret_cast<char*>(&x) + 8);
          break;
        }
        case ftFloat: {
          double x = 0;
          std::from_chars(v, q, x);
          arena.insert(arena.end(), reinterpret_cast<char*>(&x), reinterpret_cast<char*>(&x) + 8);
          break;
        }
        case ftDate: {
          auto num = [&](int at, int len) {
            int x = 0;
            std::from_chars(v + at, v + at + len, x);
            return x;
          };
          double x = static_cast<double>(DaysFromCivil(num(0, 4), num(4, 2), num(6, 2)));
          arena.insert(arena.end(), reinterpret_cast<char*>(&x), reinterpret_cast<char*>(&x) + 8);
          break;
        }
        default: {
          const size_t at = arena.size();
          arena.resize(at + 4);
          const char* s = v;
          while (s < q) {
            const char* amp = static_cast<const char*>(std::memchr(s, '&', static_cast<size_t>(q - s)));
            const char* stop = amp ? amp : q;
            arena.insert(arena.end(), s, stop);
            if (!amp) break;
            const char* semi = static_cast<const char*>(std::memchr(amp, ';', static_cast<size_t>(q - amp)));
            const std::string_view ent(amp + 1, static_cast<size_t>(semi - amp - 1));
            char c = ent == "amp" ? '&' : ent == "lt" ? '<' : ent == "gt" ? '>' : ent == "quot" ? '"' : ent == "apos" ? '\'' : static_cast<char>(std::atoi(ent.data() + 1));
            arena.push_back(c);
            s = semi + 1;
          }
          const uint32_t len = static_cast<uint32_t>(arena.size() - at - 4);
          std::memcpy(arena.data() + at, &len, 4);
        }
      }
      p = q + 1;
    }
    p += 2;  // "/>"
  }
  return rows.size();
}

}  // namespace

int main(int argc, char** argv) {
  Figures(argc, argv, false,
          {"packet-load", "packet-load-floor", "packet-load-floor-warm", "packet-load-binary", "packet-binary-size",
           "packet-memory"});
  if (!AnyWanted({"packet-load", "packet-load-floor", "packet-load-floor-warm", "packet-load-binary",
                  "packet-binary-size", "packet-memory"}))
    return 0;
  const TPacketPtr rowsIn = dbtest::ClientesPacket(100000);
  const std::string xml = WriteXmlPacket(*rowsIn);
  const std::string bin = WriteBinaryPacket(*rowsIn);
  const std::vector<TFieldDef> fields = dbtest::ClientesFields();
  const int rounds = 9;
  size_t rows = 0, nodes = 0, floorRows = 0, warmRows = 0, binRows = 0;
  std::vector<char> warmArena, inplace;
  inplace.reserve(xml.size());
  warmArena.reserve(xml.size());
  std::vector<size_t> warmIndex;
  const std::vector<TSpread> t = Interleave(
      rounds, {[&] {
                 TClientDataSet ds;
                 ds.SetData(ReadXmlPacket(xml));
                 rows = static_cast<size_t>(ds.RecordCount());
                 return -1.0;
               },
               [&] {
                 // At its best: parsed in place, the bytes as they are (no
                 // conversion); the copy it parses is made before the clock.
                 inplace.assign(xml.begin(), xml.end());
                 const auto t0 = std::chrono::steady_clock::now();
                 {
                   pugi::xml_document doc;
                   doc.load_buffer_inplace(inplace.data(), inplace.size(), pugi::parse_default,
                                           pugi::encoding_utf8);
                   nodes = doc.child("DATAPACKET").child("ROWDATA").first_child() ? 1 : 0;
                 }
                 return Seconds(t0);
               },
               [&] {
                 // Fresh memory, sized for the rows at once (it never grows).
                 std::vector<char> arena;
                 arena.reserve(xml.size());
                 std::vector<size_t> index;
                 floorRows = FloorLoad(xml, fields, arena, index);
                 return -1.0;
               },
               [&] {
                 warmRows = FloorLoad(xml, fields, warmArena, warmIndex);
                 return -1.0;
               },
               [&] {
                 TClientDataSet ds;
                 ds.SetData(ReadBinaryPacket(bin));  // t[4]
                 binRows = static_cast<size_t>(ds.RecordCount());
                 return -1.0;
               }});
  if (rows != 100000 || nodes != 1 || floorRows != rows || warmRows != rows || binRows != rows) {
    std::fprintf(stderr, "load went wrong: %zu rows, floor %zu\n", rows, floorRows);
    return 1;
  }
  TClientDataSet ds;
  ds.SetData(ReadXmlPacket(xml));
  size_t memory = ds.Data()->MemoryUsed() + sizeof(TClientDataSet);
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const TField& f = ds.Fields(i);
    memory += sizeof(TField) + f.FieldName().capacity() + f.Origin().capacity();
  }
  if (Wanted("packet-load")) Line("packet-load", t[0], "ms", "pugixml", t[1], 0.6);
  if (Wanted("packet-load-floor")) Line("packet-load-floor", t[0], "ms", "scanner-into-arena", t[2], 1.5);
  if (Wanted("packet-load-floor-warm"))  // informative: no target
    std::printf(
        "bench packet-load-floor-warm value=%.6g ms anchor=scanner-into-kept-arena anchor_value=%.6g ms ratio=%.4f "
        "target=n/a value_median=%.6g anchor_median=%.6g runs=%d\n",
        t[0].min, t[3].min, t[0].min / t[3].min, t[0].median, t[3].median, std::min(t[0].runs, t[3].runs));
  if (Wanted("packet-load-binary")) Line("packet-load-binary", t[4], "ms", "packet-load", t[0], 0.5);
  if (Wanted("packet-binary-size"))
    Line("packet-binary-size", static_cast<double>(bin.size()), "bytes", "packet-xml-size",
         static_cast<double>(xml.size()), 1.0);
  if (Wanted("packet-memory"))
    Line("packet-memory", static_cast<double>(memory), "bytes", "packet-size", static_cast<double>(xml.size()), 2.0);
  return 0;
}
