// xir-packet as an administrator uses it: csv, info and convert on plain
// and compressed files, and files that are no packet.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/db/packet_binary.h"
#include "platform/db/packet_xml.h"
#include "tests/db/field_def.h"
#include "tests/db/packet_fixtures.h"
#include "tools/packet/packet_tool.h"

namespace carvina {
namespace {

using dbtest::Def;

class PacketTool : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& f : files_) std::remove(f.c_str());
  }
  std::string File(const std::string& name, const std::string& bytes) {
    std::string path = ::testing::TempDir() + "xirpkt_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  int Run(std::vector<std::string> args, const std::string& input = "") {
    std::ostringstream o, e;
    std::istringstream i(input);
    int rc = RunPacketTool(args, o, e, i);
    out_ = o.str();
    err_ = e.str();
    return rc;
  }
  static std::string Compress(const std::string& s) {
    uLongf n = compressBound(static_cast<uLong>(s.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
              static_cast<uLong>(s.size()), 6);
    out.resize(n);
    return out;
  }
  std::vector<std::string> files_;
  std::string out_, err_;
};

// The values of the module's statements in CSV form.
TEST_F(PacketTool, CsvOfEveryKindOfValue) {
  TPacketBuilder b({Def("CÓDIGO", ftInteger), Def("NOME", ftString, 30), Def("D", ftDate),
                    Def("DT", ftDateTime), Def("T", ftTime), Def("V", ftFloat), Def("N", ftBCD),
                    Def("OK", ftBoolean), Def("F", ftBlob)});
  b.BeginRow();
  b.SetInt(0, -5);
  b.SetBytes(1, "São \"Zé\", 1");
  b.SetFloat(2, EncodeDate(2024, 3, 5));
  b.SetFloat(3, EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 1, 0));
  b.SetFloat(4, EncodeTime(8, 0, 0, 250));
  b.SetFloat(5, 1234.5);
  b.SetBytes(6, "-0.25");
  b.SetInt(7, 1);
  b.SetBytes(8, "GIF");
  b.EndRow();
  b.BeginRow();
  b.SetBytes(1, "");
  b.EndRow();
  std::string path = File("kinds.cds", WriteBinaryPacket(*b.Finish()));
  ASSERT_EQ(Run({"csv", path}), 0) << err_;
  EXPECT_EQ(out_,
            "C\xC3\x93" "DIGO,NOME,D,DT,T,V,N,OK,F\n"
            "-5,\"S\xC3\xA3o \"\"Z\xC3\xA9\"\", 1\",2024-03-05,2024-03-05T14:30:01,08:00:00.250,1234.5,-0.25,true,R0lG\n"
            ",\"\",,,,,,,\n");
}

TEST_F(PacketTool, InfoTellsFormatFieldsRowsAndChangeLog) {
  std::string path = File("country.cds", Slurp(std::string(CARVINA_DB_PACKETS) + "/country.cds"));
  ASSERT_EQ(Run({"info", path}), 0) << err_;
  EXPECT_EQ(out_,
            "format: binary\nfields: 5\n"
            "  Name\tftString size 24\n  Capital\tftString size 24\n  Continent\tftString size 24\n"
            "  Area\tftFloat\n  Population\tftFloat\n"
            "rows: 18\nstored rows: 28\nchange log: yes\n");
}

TEST_F(PacketTool, ConvertBothWaysOnACompressedFileKeepsEveryValue) {
  TPacketPtr p = dbtest::EveryType();
  std::string in = File("every.z", Compress(WriteXmlPacket(*p)));
  std::string bin = File("every.cds", ""), xml = File("every.xml", "");
  ASSERT_EQ(Run({"convert", "--to", "binary", in, bin}), 0) << err_;
  EXPECT_TRUE(IsBinaryPacket(Slurp(bin)));
  ASSERT_EQ(Run({"convert", "--to", "xml", bin, xml}), 0) << err_;
  EXPECT_EQ(Slurp(xml), WriteXmlPacket(*p));
  ASSERT_EQ(Run({"csv", in}), 0);
  std::string fromCompressed = out_;
  ASSERT_EQ(Run({"csv", bin}), 0);
  EXPECT_EQ(out_, fromCompressed);
}

TEST_F(PacketTool, WhatIsNoPacketGetsAMessageAndExitOne) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"text.txt", "just some text\n", "Pacote de dados inv"},
      {"cut.cds", std::string("\x96\x19\xE0\xBD\x01\x00", 6), "fim inesperado dos dados"},
      {"bad.z", Compress("not a packet").substr(0, 8), "zlib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run({"csv", File(c.name, c.bytes)}), 1);
    EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
  }
  EXPECT_EQ(Run({"info", "/nonexistent/packet.cds"}), 1);
  EXPECT_NE(err_.find("/nonexistent/packet.cds"), std::string::npos);
}

// A conversion keeps the stored rows, their states and the change log, so
// that the genuine packets go to XML and back holding what they held;
// --flatten keeps the current rows only.
TEST_F(PacketTool, ConvertKeepsTheChangeLogBothWays) {
  struct Case {
    const char* file;
    const char* rows;
    const char* stored;
  } cases[] = {
      {"orders.cds", "rows: 205\n", "stored rows: 208\nchange log: yes\n"},
      {"country.cds", "rows: 18\n", "stored rows: 28\nchange log: yes\n"},
      {"employee.cds", "rows: 42\n", "stored rows: 42\nchange log: no\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string original = std::string(CARVINA_DB_PACKETS) + "/" + c.file;
    const std::string xml = File(std::string(c.file) + ".xml", ""), back = File(c.file, "");
    ASSERT_EQ(Run({"csv", original}), 0) << err_;
    const std::string csv = out_;
    ASSERT_EQ(Run({"convert", "--to", "xml", original, xml}), 0) << err_;
    ASSERT_EQ(Run({"convert", "--to", "binary", xml, back}), 0) << err_;
    for (const std::string& f : {xml, back}) {
      ASSERT_EQ(Run({"info", f}), 0) << err_;
      EXPECT_NE(out_.find(c.rows), std::string::npos) << f << "\n" << out_;
      EXPECT_NE(out_.find(c.stored), std::string::npos) << f << "\n" << out_;
      ASSERT_EQ(Run({"csv", f}), 0) << err_;
      EXPECT_EQ(out_, csv) << f;
    }
    // The stored rows themselves come back as the original holds them.
    EXPECT_EQ(WriteStoredXmlPacket(ReadStoredPacket(Slurp(back))), Slurp(xml));
  }
  const std::string original = std::string(CARVINA_DB_PACKETS) + "/orders.cds";
  const std::string flat = File("flat.cds", "");
  ASSERT_EQ(Run({"convert", "--flatten", "--to", "binary", original, flat}), 0) << err_;
  ASSERT_EQ(Run({"info", flat}), 0) << err_;
  EXPECT_NE(out_.find("rows: 205\nstored rows: 205\nchange log: no\n"), std::string::npos) << out_;
}

// A wrong command line says what is wrong before the usage text.
TEST_F(PacketTool, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "a command is needed"},
      {{"cvs", "f"}, "unknown command \"cvs\""},
      {{"csv"}, "csv needs a FILE"},
      {{"info", "a", "b"}, "info takes one FILE, not 2 arguments"},
      {{"convert", "a", "b"}, "convert needs --to xml|binary"},
      {{"convert", "--to", "json", "a", "b"}, "--to is xml or binary, not \"json\""},
      {{"convert", "--to", "xml", "a"}, "convert needs IN and OUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(Run(c.args), 2);
    EXPECT_EQ(err_.rfind(std::string("xir-packet: ") + c.says, 0), 0u) << err_;
    EXPECT_NE(err_.find("usage:"), std::string::npos);
  }
}

// "-" is standard input, and standard output for convert.
TEST_F(PacketTool, DashIsStandardInputAndOutput) {
  TPacketPtr p = dbtest::EveryType();
  const std::string xml = WriteXmlPacket(*p);
  ASSERT_EQ(Run({"convert", "--to", "binary", "-", "-"}, Compress(xml)), 0) << err_;
  EXPECT_EQ(out_, WriteBinaryPacket(*p));
  const std::string binary = out_;
  ASSERT_EQ(Run({"info", "-"}, binary), 0) << err_;
  EXPECT_EQ(out_.rfind("format: binary\n", 0), 0u) << out_;
  EXPECT_EQ(Run({"csv", "-"}, "no packet"), 1);
  EXPECT_NE(err_.find("standard input"), std::string::npos) << err_;
}

// Output that cannot be written is a failure, not a silent success.
TEST_F(PacketTool, AFullDiskIsAnError) {
  std::string path = File("country.cds", Slurp(std::string(CARVINA_DB_PACKETS) + "/country.cds"));
  for (const char* cmd : {"csv", "info"}) {
    SCOPED_TRACE(cmd);
    std::ofstream full("/dev/full", std::ios::binary);
    ASSERT_TRUE(full.is_open());
    std::ostringstream e;
    std::istringstream i;
    EXPECT_EQ(RunPacketTool({cmd, path}, full, e, i), 1);
    EXPECT_NE(e.str().find("cannot write"), std::string::npos) << e.str();
  }
  EXPECT_EQ(Run({"convert", "--to", "xml", path, "/dev/full"}), 1);
  EXPECT_NE(err_.find("/dev/full"), std::string::npos) << err_;
}

// A small file that inflates to gigabytes is refused with a message once it
// passes the bound, not by the process dying.
TEST_F(PacketTool, ZlibBombIsRefused) {
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  std::string bomb;
  const std::string zeros(1 << 20, '\0');
  char buf[1 << 16];
  for (int mb = 0; mb < 700; ++mb) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, mb == 699 ? Z_FINISH : Z_NO_FLUSH);
      bomb.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  ASSERT_LT(bomb.size(), 1u << 20);
  EXPECT_EQ(Run({"info", File("bomb.z", bomb)}), 1);
  EXPECT_NE(err_.find("512 MiB"), std::string::npos) << err_;
}

}  // namespace
}  // namespace carvina
