// The variant's conversions and the parameter list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/db/fieldtypes.h"
#include "platform/db/params.h"
#include "tests/db/db_test_util.h"

namespace carvina {
namespace {

TEST(Variant, ToText) {
  struct Case { TVariant v; const char* want; };
  const Case cases[] = {
      {TVariant(), ""},
      {TVariant::FromInteger(-42), "-42"},
      {TVariant::FromInt64(9000000000LL), "9000000000"},
      {TVariant::FromDouble(1234.5), "1234,5"},
      {TVariant::FromDouble(0.1 + 0.2), "0,3"},              // 15 significant digits
      {TVariant::FromDouble(1e20), "1E20"},
      {TVariant::FromDouble(0.00001), "1E-5"},
      {TVariant::FromCurrency(12.5), "12,5"},
      {TVariant::FromCurrency(-0.0001), "-0,0001"},
      {TVariant::FromString("O'Brien"), "O'Brien"},
      {TVariant::FromDate(EncodeDate(2024, 3, 5)), "05/03/2024"},
      {TVariant::FromDate(EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0)), "05/03/2024 14:30:00"},
      {TVariant::FromBoolean(true), "True"},
      {TVariant::FromBoolean(false), "False"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.v.AsString(), c.want);
  }
}

TEST(Variant, ToNumber) {
  EXPECT_EQ(TVariant().AsDouble(), 0);
  EXPECT_EQ(TVariant().AsInteger(), 0);
  EXPECT_EQ(TVariant::FromString("12,5").AsDouble(), 12.5);
  EXPECT_EQ(TVariant::FromString(" 7 ").AsInteger(), 7);
  EXPECT_EQ(TVariant::FromDouble(2.5).AsInteger(), 2);   // half to even
  EXPECT_EQ(TVariant::FromDouble(3.5).AsInteger(), 4);
  EXPECT_EQ(TVariant::FromCurrency(1234.5).AsDouble(), 1234.5);
  EXPECT_EQ(TVariant::FromBoolean(true).AsInteger(), -1);
  EXPECT_TRUE(TVariant::FromString("true").AsBoolean());
  EXPECT_EQ(TVariant::FromString("05/03/2024").AsDateTime(), EncodeDate(2024, 3, 5));
}

TEST(Variant, NullAndBadTextsRefuseConversion) {
  EXPECT_THROW_MSG(TVariant::Null().AsString(), "EVariantError",
                   "Não foi possível converter variante do tipo (Null) para o tipo (String)");
  EXPECT_THROW_MSG(TVariant::Null().AsDouble(), "EVariantError",
                   "Não foi possível converter variante do tipo (Null) para o tipo (Double)");
  EXPECT_THROW_MSG(TVariant::Null().AsInteger(), "EVariantError",
                   "Não foi possível converter variante do tipo (Null) para o tipo (Integer)");
  EXPECT_THROW_MSG(TVariant::FromString("abc").AsDouble(), "EVariantError",
                   "Não foi possível converter variante do tipo (String) para o tipo (Double)");
  EXPECT_THROW_MSG(TVariant::FromString("x").AsDateTime(), "EVariantError",
                   "Não foi possível converter variante do tipo (String) para o tipo (Date)");
}

// A currency is a 64-bit count of ten-thousandths: its ends hold, anything
// beyond them (or no number at all) is an overflow, never a wrapped value.
TEST(Variant, CurrencyBeyondItsRangeIsRefused) {
  EXPECT_EQ(TVariant::FromCurrency(922337203685477.0).AsDouble(), 922337203685477.0);
  EXPECT_EQ(TVariant::FromCurrency(-922337203685477.0).AsDouble(), -922337203685477.0);
  const double bad[] = {922337203685477.6, -922337203685478.0, 1e300, -1e300,
                        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::nan("")};
  for (double x : bad) {
    SCOPED_TRACE(x);
    EXPECT_THROW_HAS(TVariant::FromCurrency(x), "EVariantError", "Estouro");
  }
}

TEST(Variant, Equality) {
  EXPECT_EQ(TVariant::FromInteger(7), TVariant::FromInt64(7));
  EXPECT_EQ(TVariant::FromInteger(7), TVariant::FromString("7"));
  EXPECT_FALSE(TVariant::Null() == TVariant());
  EXPECT_EQ(TVariant::Null(), TVariant::Null());
}

TEST(FieldTypes, Names) {
  EXPECT_STREQ(FieldTypeName(ftString), "ftString");
  EXPECT_STREQ(FieldTypeName(ftFMTBcd), "ftFMTBcd");
  EXPECT_STREQ(FieldTypeName(ftTimeStamp), "ftTimeStamp");
}

TEST(Params, CreateFindAndErrors) {
  TParams ps;
  ps.CreateParam(ftUnknown, "XUF", ptInput);
  ps.CreateParam(ftUnknown, "XCIDADE", ptInput);
  ps[1].SetAsString("BAURU");
  EXPECT_EQ(ps.ParamByName("xcidade").AsString(), "BAURU");
  EXPECT_EQ(ps[1].DataType(), ftString);
  EXPECT_TRUE(ps[0].IsNull());
  EXPECT_EQ(ps.FindParam("NADA"), nullptr);
  EXPECT_THROW_MSG(ps.ParamByName("NADA"), "EDatabaseError", "Parâmetro 'NADA' não encontrado");
  EXPECT_THROW_MSG(ps.Items(2), "EListError", "Índice de lista fora dos limites (2)");
  TParams copy;
  copy.Assign(ps);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[1].AsString(), "BAURU");
}

}  // namespace
}  // namespace carvina
