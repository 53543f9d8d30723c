// Packets and checks the packet tests of both forms share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "platform/db/packet.h"
#include "platform/sys/datetime.h"
#include "tests/db/field_def.h"

namespace carvina::dbtest {

inline void ExpectSameCells(const TPacket& a, const TPacket& b) {
  ASSERT_EQ(a.Fields().size(), b.Fields().size());
  ASSERT_EQ(a.RowCount(), b.RowCount());
  for (size_t c = 0; c < a.Fields().size(); ++c) {
    const TFieldDef& fa = a.Fields()[c];
    const TFieldDef& fb = b.Fields()[c];
    EXPECT_EQ(fa.Name, fb.Name);
    EXPECT_EQ(fa.DataType, fb.DataType) << fa.Name;
    EXPECT_EQ(fa.Size, fb.Size) << fa.Name;
    EXPECT_EQ(fa.Required, fb.Required) << fa.Name;
    EXPECT_EQ(fa.Precision, fb.Precision) << fa.Name;
    EXPECT_EQ(fa.Scale, fb.Scale) << fa.Name;
    EXPECT_EQ(fa.Origin, fb.Origin) << fa.Name;
    EXPECT_EQ(fa.ReadOnly, fb.ReadOnly) << fa.Name;
    EXPECT_EQ(fa.Hidden, fb.Hidden) << fa.Name;
  }
  for (size_t r = 0; r < a.RowCount(); ++r)
    for (size_t c = 0; c < a.Fields().size(); ++c) {
      TCell x = a.Cell(r, c), y = b.Cell(r, c);
      // Plain comparisons first: a gtest check per cell of 100 000 rows is slow.
      bool same = x.Null == y.Null && x.Int == y.Int && x.Bytes == y.Bytes &&
                  (x.Float == y.Float || (std::isnan(x.Float) && std::isnan(y.Float)));
      if (!same) {
        ADD_FAILURE() << a.Fields()[c].Name << " row " << r << ": null " << x.Null << "/" << y.Null
                      << " int " << x.Int << "/" << y.Int << " float " << x.Float << "/" << y.Float
                      << " bytes '" << x.Bytes << "'/'" << y.Bytes << "'";
        return;
      }
    }
}

// Every type the packet carries, a row of values, a row of nulls.
inline TPacketPtr EveryType() {
  std::vector<TFieldDef> defs = {
      Def("S", ftString, 30), Def("FX", ftFixedChar, 2), Def("W", ftWideString, 10),
      Def("I2", ftSmallint), Def("U2", ftWord), Def("I4", ftInteger), Def("AI", ftAutoInc),
      Def("I8", ftLargeint), Def("B", ftBoolean), Def("R8", ftFloat), Def("CUR", ftCurrency),
      Def("BCD", ftBCD), Def("FMT", ftFMTBcd), Def("D", ftDate), Def("T", ftTime),
      Def("DT", ftDateTime), Def("TS", ftTimeStamp), Def("MEMO", ftMemo), Def("BLOB", ftBlob),
      Def("GR", ftGraphic), Def("BY", ftBytes, 4)};
  defs[0].Required = true;
  defs[0].Origin = "CLIENTES.NOME";
  defs[11].Precision = 15;
  defs[11].Scale = 2;
  defs[12].Precision = 18;
  defs[12].Scale = 4;
  TPacketBuilder b(defs);
  b.BeginRow();
  b.SetBytes(0, "Açaí \"com\" <guaraná> & 'mel'");
  b.SetBytes(1, "AB");
  b.SetBytes(2, "wide");
  b.SetInt(3, -32768);
  b.SetInt(4, 65535);
  b.SetInt(5, INT32_MIN);
  b.SetInt(6, 42);
  b.SetInt(7, INT64_MAX);
  b.SetInt(8, 1);
  b.SetFloat(9, 0.1);
  b.SetFloat(10, -1234.5678);
  b.SetBytes(11, "-12.50");
  b.SetBytes(12, "123456789012.3456");
  b.SetFloat(13, EncodeDate(1899, 12, 30));
  b.SetFloat(14, EncodeTime(23, 59, 59, 999));
  b.SetFloat(15, EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 7, 250));
  b.SetFloat(16, EncodeDate(1, 1, 1));
  b.SetBytes(17, "linha 1\r\nlinha 2\ttab");
  b.SetBytes(18, std::string("\0\x01\xFF\x80", 4));
  b.SetBytes(19, std::string("GIF89a", 6));
  b.SetBytes(20, "abcd");
  b.EndRow();
  b.BeginRow();
  b.SetBytes(0, "");
  b.EndRow();
  b.BeginRow();
  b.SetBytes(0, "datas antigas");
  b.SetFloat(13, EncodeDate(1850, 7, 1));
  b.SetFloat(15, -1.25);  // 29 December 1899, six in the morning
  b.SetInt(8, 0);
  b.EndRow();
  return b.Finish();
}

}  // namespace carvina::dbtest
