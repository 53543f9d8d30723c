// Writing parameter values into statement text, the value text of each
// data type, the error-page message and the SELECT test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/XIRAppDataSet.h"
#include "platform/sys/datetime.h"
#include "platform/sys/errors.h"
#include "tests/sys/regional_guard.h"

namespace carvina {
namespace {

struct InlineCase {
  std::string statement;
  std::string expected;
};

void PrintTo(const InlineCase& c, std::ostream* os) { *os << '"' << c.statement << '"'; }

class InlineAB : public ::testing::TestWithParam<InlineCase> {};

TEST_P(InlineAB, ReferencesReplacedOnlyBetweenDelimiters) {
  TXIRAppDataSet ds;
  ds.Params().CreateParam(ftInteger, "A", ptInput).SetValue(TVariant::FromInteger(1));
  ds.Params().CreateParam(ftInteger, "B", ptInput).SetValue(TVariant::FromInteger(22));
  EXPECT_EQ(ds.InlineParams(GetParam().statement), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InlineAB,
    ::testing::Values(
        InlineCase{"where A=:A and B = :B", "where A= 1 and B = 22"},
        InlineCase{"where A<>:A", "where A<>:A"},
        InlineCase{"where A = :A;", "where A = :A;"},
        InlineCase{"in (:A,:B)", "in (1,22)"},
        InlineCase{"where X = :a", "where X = 1"},
        InlineCase{"where X = :AB", "where X = :AB"},
        InlineCase{"where X >=:A and Y <=:B", "where X >= 1 and Y <= 22"},
        InlineCase{"where X = ':A'", "where X = ':A'"},
        InlineCase{":A", "1"},
        InlineCase{":A.:B!:A?", "1.22!1?"},
        InlineCase{"x+:A or y=-:B", "x+:A or y=-:B"},
        InlineCase{"WHERE\r\nA = :A\r\nAND B =\t:B\n", "WHERE  A = 1  AND B =\t22 "},
        InlineCase{"a = (:A)", "a = (1)"},
        InlineCase{"", ""}));

TEST(InlineParams, ValueTextsAreNeverSearchedAgain) {
  TXIRAppDataSet ds;
  ds.Params().CreateParam(ftString, "A", ptInput).SetValue(TVariant::FromString("x :B y"));
  ds.Params().CreateParam(ftInteger, "B", ptInput).SetValue(TVariant::FromInteger(7));
  EXPECT_EQ(ds.InlineParams("where A = :A and B = :B"), "where A = 'x :B y' and B = 7");

  // An unquoted value text that is a reference by itself stays too.
  TXIRAppDataSet raw;
  raw.Params().CreateParam(ftInteger, "A", ptInput).SetValue(TVariant::FromString(":B"));
  raw.Params().CreateParam(ftInteger, "B", ptInput).SetValue(TVariant::FromInteger(7));
  EXPECT_EQ(raw.InlineParams("in (:A, :B)"), "in (:B, 7)");
}

TEST(InlineParams, TextReferencingAParameterNamedLaterStaysQuoted) {
  TXIRAppDataSet ds;
  ds.Params().CreateParam(ftString, "A", ptInput).SetValue(TVariant::FromString(":B"));
  ds.Params().CreateParam(ftString, "B", ptInput).SetValue(TVariant::FromString("b"));
  EXPECT_EQ(ds.InlineParams("values (:A, :B)"), "values (':B', 'b')");
}

TEST(InlineParams, NameReferencedTwiceIsReplacedEverywhereByTheFirstParameter) {
  TXIRAppDataSet ds;
  ds.Params().CreateParam(ftInteger, "A", ptInput).SetValue(TVariant::FromInteger(1));
  ds.Params().CreateParam(ftInteger, "A", ptInput).SetValue(TVariant::FromInteger(2));
  EXPECT_EQ(ds.InlineParams("x = :A or y = :A"), "x = 1 or y = 1");
}

TEST(InlineParams, NullValueRaisesTheVariantError) {
  TXIRAppDataSet ds;
  TParam& p = ds.Params().CreateParam(ftString, "A", ptInput);
  p.Clear();
  EXPECT_THROW(ds.InlineParams("x = :A"), EVariantError);
  for (TFieldType t : {ftInteger, ftFloat, ftDate, ftTime, ftUnknown}) {
    p.SetDataType(t);
    EXPECT_THROW(ds.InlineParams("x = :A"), EVariantError) << FieldTypeName(t);
  }
}

struct ValueCase {
  TFieldType type;
  TVariant value;
  std::string expected;
};

TEST(ParamValueText, EveryDataTypeUnderCommaAndPointSeparators) {
  const TDateTime march5 = EncodeDate(2024, 3, 5);
  const TDateTime withTime = march5 + EncodeTime(13, 45, 30, 0);
  const std::vector<ValueCase> cases = {
      {ftString, TVariant::FromString("O'Brien"), "'O''Brien'"},
      {ftFixedChar, TVariant::FromString("SP"), "'SP'"},
      {ftWideString, TVariant::FromString("São"), "'São'"},
      {ftMemo, TVariant::FromString("''"), "''''''"},
      {ftFmtMemo, TVariant::FromString("m"), "'m'"},
      {ftBlob, TVariant::FromString("b"), "'b'"},
      {ftVariant, TVariant::FromInteger(5), "'5'"},
      {ftSmallint, TVariant::FromInteger(-5), "-5"},
      {ftInteger, TVariant::FromInteger(1234), "1234"},
      {ftWord, TVariant::FromInteger(65535), "65535"},
      {ftLargeint, TVariant::FromInt64(12345678901234LL), "12345678901234"},
      {ftBytes, TVariant::FromInteger(3), "3"},
      {ftVarBytes, TVariant::FromString("x"), "x"},
      {ftFloat, TVariant::FromDouble(1234.5), "1234.5000"},
      {ftFloat, TVariant::FromDouble(-0.25), "-0.2500"},
      {ftCurrency, TVariant::FromCurrency(1234.5), "1234.5000"},
      {ftDate, TVariant::FromDate(march5), "'03/05/2024'"},
      {ftDateTime, TVariant::FromDate(withTime), "'03/05/2024'"},
      {ftTimeStamp, TVariant::FromDate(withTime), "'03/05/2024'"},
      {ftTime, TVariant::FromDate(withTime), "'13:45:30'"},
      {ftUnknown, TVariant::FromString("%SÃO%"), "'%SÃO%'"},
      {ftBoolean, TVariant::FromBoolean(true), "'True'"},
      {ftBCD, TVariant::FromInteger(12), "'12'"},
      {ftGuid, TVariant::FromString("{x}"), "'{x}'"},
      // Never set: empty, 0, the zero of the date scale.
      {ftString, TVariant(), "''"},
      {ftInteger, TVariant(), ""},
      {ftFloat, TVariant(), "0.0000"},
      {ftCurrency, TVariant(), "0.0000"},
      {ftDate, TVariant(), "'12/30/1899'"},
      {ftTime, TVariant(), "'00:00:00'"},
      {ftUnknown, TVariant(), "''"},
  };
  for (char decimal : {',', '.'}) {
    RegionalGuard guard;
    FormatSettings().DecimalSeparator = decimal;
    FormatSettings().ThousandSeparator = decimal == ',' ? '.' : ',';
    FormatSettings().DateSeparator = '/';
    FormatSettings().TimeSeparator = ':';
    FormatSettings().LongTimeFormat = "hh:nn:ss";
    for (const ValueCase& c : cases) {
      TParam p("A", c.type, ptInput);
      p.SetValue(c.value);
      EXPECT_EQ(TXIRAppDataSet::ParamValueText(p), c.expected)
          << FieldTypeName(c.type) << " with decimal separator " << decimal;
    }
  }
}

TEST(ParamValueText, DatesAndTimesFollowTheRegionalSeparators) {
  RegionalGuard guard;
  FormatSettings().DateSeparator = '-';
  FormatSettings().TimeSeparator = '.';
  FormatSettings().LongTimeFormat = "hh:nn";
  const TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(8, 5, 0, 0);
  TParam d("D", ftDate, ptInput);
  d.SetValue(TVariant::FromDate(t));
  EXPECT_EQ(TXIRAppDataSet::ParamValueText(d), "'03-05-2024'");
  TParam tm("T", ftTime, ptInput);
  tm.SetValue(TVariant::FromDate(t));
  EXPECT_EQ(TXIRAppDataSet::ParamValueText(tm), "'08.05'");
}

TEST(ParamValueText, TypedSettersOfTheCallersGiveTheirTypesText) {
  // The window's commands set parameters by position with typed setters.
  TXIRAppDataSet ds;
  ds.Params().CreateParam(ftUnknown, "XCOD_VENDEDOR", ptUnknown).SetAsInteger(12);
  ds.Params().CreateParam(ftUnknown, "XUF", ptUnknown).SetAsString("SP");
  ds.Params().CreateParam(ftUnknown, "XCIDADE", ptUnknown).SetAsString("SANTA BÁRBARA D'OESTE");
  EXPECT_EQ(ds.InlineParams("UPDATE CLIENTES\r\nSET \r\nCOD_VENDEDOR =:XCOD_VENDEDOR,\r\n"
                            "WHERE\r\n(UF =:XUF)\r\nAND\r\n(CIDADE =:XCIDADE)\r\n"),
            "UPDATE CLIENTES  SET   COD_VENDEDOR = 12,  WHERE  (UF = 'SP')  AND  "
            "(CIDADE = 'SANTA BÁRBARA D''OESTE')  ");
}

const std::string O = "<p align=center><strong><font face=Arial color=#990000 size=6>";
const std::string C = "</font></strong></p>";

TEST(ExtractErrorMessage, MarkersPositionsTrimsAndClamps) {
  ASSERT_EQ(O.size(), 62u);
  ASSERT_EQ(C.size(), 20u);
  const std::string x61(61, 'x');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<html><TITLE>XIR.Net</TITLE>" + O + "abc" + C + "</html>", "abc"},
      {"any text" + O + "abc" + C + "any text", "abc"},
      {O + C, ""},
      {O + "only the opening marker", ""},
      {"no markers at all", ""},
      {"", ""},
      // Without the opening marker: from the 62nd character of the trimmed
      // page to the second character before the closing marker.
      {x61 + "HELLO!" + C, "HELLO"},
      {"  \r\n" + x61 + "HELLO!" + C, "HELLO"},
      {"short" + C, ""},
      {" \r\n\t" + O + "m" + C + "\r\n  ", "m"},
      {C + "junk" + O + "msg" + C + "x" + C, "msg"},
      {O + "a</font>b" + C, "a</font>b"},
      {O + "Érro" + C, "Érro"},
  };
  for (const auto& [page, message] : cases)
    EXPECT_EQ(TXIRAppDataSet::ExtractErrorMessage(page), message) << page;
}

TEST(SelectTest, TrimmedLowerCasedStartWithSelectAndABlank) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SELECT * FROM CLIENTES", true},
      {"  Select * FROM T", true},
      {"\t\r\n sElEcT 1", true},
      {"SELECT\t* FROM T", false},
      {"SELECT", false},
      {"SELECT ", false},  // trimmed to "select"
      {"(SELECT 1)", false},
      {"/* c */ SELECT 1", false},
      {"UPDATE CLIENTES SET X = 1", false},
      {"selectx 1", false},
      {"", false},
  };
  for (const auto& [q, expected] : cases)
    EXPECT_EQ(TXIRAppDataSet::IsSelectStatement(q), expected) << q;
}

}  // namespace
}  // namespace carvina
