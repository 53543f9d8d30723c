#include "tools/packet/packet_tool.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <istream>
#include <new>
#include <ostream>
#include <sstream>

#include "platform/db/packet_binary.h"
#include "platform/db/packet_values.h"
#include "platform/sys/base64.h"
#include "platform/sys/cp1252.h"
#include "platform/sys/datetime.h"
#include "platform/sys/errors.h"

namespace carvina {

namespace {

const char kUsage[] =
    "usage: xir-packet csv FILE\n"
    "       xir-packet info FILE\n"
    "       xir-packet convert [--flatten] --to xml|binary IN OUT\n"
    "FILE and IN may be zlib-compressed; the format is told from the bytes.\n"
    "convert keeps every stored row and the change log; --flatten writes the\n"
    "current rows only.\n"
    "- as FILE or IN is standard input, as OUT standard output.\n"
    "Exit status: 0 done, 1 a file that cannot be read or written or is no\n"
    "packet, 2 a wrong command line.\n";

// Twice the web server's largest reply: a stream that inflates beyond is
// refused before it takes the machine's memory (a zlib bomb).
constexpr size_t kMaxInflated = size_t(512) << 20;

bool LooksLikeZlib(const std::string& b) {
  if (b.size() < 2) return false;
  const unsigned cmf = static_cast<unsigned char>(b[0]), flg = static_cast<unsigned char>(b[1]);
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

std::string Inflate(const std::string& in) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw ECarvina("ECarvina", "zlib não iniciou");
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  char buf[65536];
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    const size_t got = sizeof buf - z.avail_out;
    if (out.size() + got > kMaxInflated) { rc = Z_MEM_ERROR; break; }
    out.append(buf, got);
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) { rc = Z_BUF_ERROR; break; }
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END)
    throw EZDecompressionError(rc == Z_MEM_ERROR ? "o pacote descompactado passa de 512 MiB"
                                                 : "fluxo zlib inválido ou truncado");
  return out;
}

std::string ReadFile(const std::string& path, std::istream& in) {
  std::ostringstream s;
  if (path == "-") {
    s << in.rdbuf();
    if (in.bad()) throw EFOpenError("Erro ao ler a entrada padrão");
    return s.str();
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) throw EFOpenError("Não é possível abrir o arquivo " + path);
  s << f.rdbuf();
  if (f.bad()) throw EFOpenError("Erro ao ler o arquivo " + path);
  return s.str();
}

// What is wrong with a command line, for the usage error.
std::string UsageProblem(const std::vector<std::string>& args) {
  if (args.empty()) return "a command is needed: csv, info or convert";
  const std::string& cmd = args[0];
  if (cmd == "csv" || cmd == "info") {
    if (args.size() < 2) return cmd + " needs a FILE";
    return cmd + " takes one FILE, not " + std::to_string(args.size() - 1) + " arguments";
  }
  if (cmd == "convert") {
    if (args.size() < 3 || args[1] != "--to") return "convert needs --to xml|binary";
    if (args[2] != "xml" && args[2] != "binary") return "--to is xml or binary, not \"" + args[2] + "\"";
    if (args.size() < 5) return "convert needs IN and OUT";
    return "convert takes IN and OUT only";
  }
  return "unknown command \"" + cmd + "\" (commands: csv, info, convert)";
}

void CsvText(std::string& out, const std::string& utf8, bool forceQuotes) {
  bool quote = forceQuotes || utf8.find_first_of(",\"\r\n") != std::string::npos;
  if (!quote) {
    out += utf8;
    return;
  }
  out += '"';
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The shortest text that reads back to the same double; plain digits where
// they stay short, so that a spreadsheet sees 33000000 and not 3.3e+07.
void Number(std::string& out, double v) {
  char buf[64];
  const double a = std::fabs(v);
  auto fmt = (a == 0 || (a >= 1e-5 && a < 1e16)) ? std::chars_format::fixed : std::chars_format::general;
  auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
  out.append(buf, r.ptr);
}

void DateValue(std::string& out, TFieldType t, double v) {
  int64_t days, ms;
  if (!packetvalue::SplitDateTime(v, days, ms)) return;
  char buf[40];
  if (t != ftTime) {
    int y, m, d;
    DecodeDate(static_cast<double>(days), y, m, d);
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    out += buf;
    if (t == ftDate) return;
    out += 'T';
  }
  const int t0 = static_cast<int>(ms);
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t0 / 3600000, t0 / 60000 % 60, t0 / 1000 % 60);
  out += buf;
  if (t0 % 1000) {
    std::snprintf(buf, sizeof buf, ".%03d", t0 % 1000);
    out += buf;
  }
}

bool IsTextType(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid || t == ftMemo ||
         t == ftFmtMemo || t == ftOraClob;
}

void Cell(std::string& out, TFieldType t, const TCell& c) {
  if (c.Null) return;
  switch (t) {
    case ftBoolean: out += c.Int ? "true" : "false"; return;
    case ftFloat: case ftCurrency: Number(out, c.Float); return;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: DateValue(out, t, c.Float); return;
    case ftBCD: case ftFMTBcd: out.append(c.Bytes.data(), c.Bytes.size()); return;
    default: break;
  }
  switch (CellKindOf(t)) {
    case TCellKind::Int: out += std::to_string(c.Int); return;
    case TCellKind::Float: Number(out, c.Float); return;
    case TCellKind::Bytes:
      if (IsTextType(t)) {
        CsvText(out, Cp1252ToUtf8(std::string(c.Bytes)), c.Bytes.empty());
      } else {
        std::string b64;
        Base64Append(b64, c.Bytes);
        out += b64.empty() ? "\"\"" : b64;
      }
  }
}

std::string Info(const TPacket& p, const TPacketAbout& about) {
  std::string out = std::string("format: ") + (about.Format == dfBinary ? "binary" : "xml") + "\n";
  out += "fields: " + std::to_string(p.Fields().size()) + "\n";
  for (const TFieldDef& f : p.Fields()) {
    out += "  " + Cp1252ToUtf8(f.Name) + "\t" + FieldTypeName(f.DataType);
    if (f.DataType == ftBCD || f.DataType == ftFMTBcd)
      out += " precision " + std::to_string(f.Precision) + " scale " + std::to_string(f.Scale);
    else if (f.Size) out += " size " + std::to_string(f.Size);
    if (f.Required) out += " required";
    if (f.ReadOnly) out += " readonly";
    if (f.Hidden) out += " hidden";
    if (!f.Origin.empty()) out += " origin " + Cp1252ToUtf8(f.Origin);
    out += "\n";
  }
  out += "rows: " + std::to_string(p.RowCount()) + "\n";
  out += "stored rows: " + std::to_string(about.StoredRecords) + "\n";
  out += std::string("change log: ") + (about.ChangeLog ? "yes" : "no") + "\n";
  return out;
}

}  // namespace

std::string PacketBytes(const std::string& fileBytes) {
  if (!IsBinaryPacket(fileBytes) && LooksLikeZlib(fileBytes)) return Inflate(fileBytes);
  return fileBytes;
}

std::string PacketCsv(const TPacket& packet) {
  const auto& fields = packet.Fields();
  std::string out;
  for (size_t c = 0; c < fields.size(); ++c) {
    if (c) out += ',';
    CsvText(out, Cp1252ToUtf8(fields[c].Name), false);
  }
  out += '\n';
  for (size_t r = 0; r < packet.RowCount(); ++r) {
    for (size_t c = 0; c < fields.size(); ++c) {
      if (c) out += ',';
      Cell(out, fields[c].DataType, packet.Cell(r, c));
    }
    out += '\n';
  }
  return out;
}

int RunPacketTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in) {
  const std::string cmd = args.empty() ? "" : args[0];
  if (cmd == "--help" || cmd == "-h") {
    out << kUsage;
    return out.flush() ? 0 : 1;
  }
  std::string inPath, outPath;
  TDataPacketFormat to = dfXML;
  // convert's --flatten may stand anywhere after the command.
  std::vector<std::string> rest = args;
  bool flatten = false;
  if (cmd == "convert") {
    for (auto it = rest.begin() + 1; it != rest.end();) {
      if (*it == "--flatten") {
        flatten = true;
        it = rest.erase(it);
      } else {
        ++it;
      }
    }
  }
  if ((cmd == "csv" || cmd == "info") && rest.size() == 2) {
    inPath = rest[1];
  } else if (cmd == "convert" && rest.size() == 5 && rest[1] == "--to" &&
             (rest[2] == "xml" || rest[2] == "binary")) {
    to = rest[2] == "xml" ? dfXML : dfBinary;
    inPath = rest[3];
    outPath = rest[4];
  } else {
    err << "xir-packet: " << UsageProblem(rest) << "\n" << kUsage;
    return 2;
  }
  const std::string inName = inPath == "-" ? "standard input" : inPath;
  try {
    TPacketAbout about;
    const std::string bytesIn = PacketBytes(ReadFile(inPath, in));
    std::string text;
    if (cmd == "csv" || cmd == "info" || flatten) {
      TPacketPtr p = ReadPacket(bytesIn, &about);
      if (cmd == "csv") text = PacketCsv(*p);
      else if (cmd == "info") text = Info(*p, about);
      else text = WritePacket(*p, to);
    } else {
      text = WriteStoredPacket(ReadStoredPacket(bytesIn, &about), to);
    }
    if (cmd == "convert" && outPath != "-") {
      std::ofstream f(outPath, std::ios::binary | std::ios::trunc);
      if (!f || !f.write(text.data(), static_cast<std::streamsize>(text.size())) || !f.flush())
        throw EFCreateError("Não é possível criar o arquivo " + outPath);
      return 0;
    }
    // A full disk or a closed pipe shows only when the bytes are pushed out.
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
      err << "xir-packet: cannot write to standard output\n";
      return 1;
    }
    return 0;
  } catch (const Exception& e) {
    err << "xir-packet: " << inName << ": " << Cp1252ToUtf8(e.Message()) << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    err << "xir-packet: " << inName << ": not enough memory for the packet\n";
    return 1;
  } catch (const std::exception& e) {
    err << "xir-packet: " << inName << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace carvina
