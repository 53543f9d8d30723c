/*
 * Pins the text formats exchanged with the module: form bodies decoded to exact bytes, the rule
 * that tells a select from other statements, and the error page whose message is found between two
 * markers. Encoder and decoder are checked against each other as well as against fixed examples.
 * The functions are called directly, so neither a server nor a database is needed.
 */
#include "tools/webserver/protocol.h"

#include <gtest/gtest.h>

#include "platform/net/http_client.h"
#include "tests/common/throws.h"

namespace carvina {
namespace {

struct DecodeCase {
  // A C string ends at its first zero byte, so a zero in the data has to be written as %00.
  const char* body;
  TFormFields expected;
};

TEST(FormBody, DecodesExactBytes) {
  const DecodeCase cases[] = {
      // The module's own example body, closing "&" included.
      {"z=false&db=x&u=y&p=&q=select+1&",
       {{"z", "false"}, {"db", "x"}, {"u", "y"}, {"p", ""}, {"q", "select 1"}}},
      {"a=1", {{"a", "1"}}},
      {"", {}},
      {"q=%41%7a%7A%2b%2B", {{"q", "Azz++"}}},
      {"q=%27O%27%27BRIEN%27", {{"q", "'O''BRIEN'"}}},
      {"q=S%C3O+JOS%C9", {{"q", "S\xC3O JOS\xC9"}}},
      // Bytes the module would have encoded but a client may send raw.
      {"q=S\xC3O", {{"q", "S\xC3O"}}},
      {"q=a%3Db%26c%0D%0A", {{"q", "a=b&c\r\n"}}},
      {"q=a=b", {{"q", "a=b"}}},
      {"q=%00x", {{"q", std::string("\0x", 2)}}},
      {"p=&u=", {{"p", ""}, {"u", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The whole map is compared, so an extra field fails as surely as a wrong value. A plus
    // becomes a blank, while %2B becomes a plus.
    EXPECT_EQ(DecodeFormBody(c.body), c.expected);
  }
}

// One closing ampersand is fine, but an empty field is not: a=1& decodes and a=1&& throws. A
// repeated name throws too, even when other fields stand between.
TEST(FormBody, RefusesMalformedBodies) {
  const char* cases[] = {
      "q=%", "q=%4", "q=%G1", "q=%4G", "q=abc%", "q", "z=true&q", "a=1&&b=2", "a=1&&",
      "&a=1", "&", "=x", "a=1&a=2", "a=1&b=2&a=1", "%=1",
  };
  for (const char* body : cases) {
    SCOPED_TRACE(body);
    EXPECT_THROW(DecodeFormBody(body), EBadRequest);
  }
}

TEST(FormBody, TakesSixteenFieldsAndNoMore) {
  auto body = [](int n) {
    std::string b;
    // Names must differ, since a repeated one would be refused before the limit was reached. For n
    // = 2 this gives f0=&f1=&.
    for (int i = 0; i < n; ++i) b += "f" + std::to_string(i) + "=&";
    return b;
  };
  EXPECT_EQ(DecodeFormBody(body(16)).size(), 16u);
  EXPECT_THROW_MSG(DecodeFormBody(body(17)), "EBadRequest", "more than 16 fields in form body");
}

TEST(FormBody, EveryByteRoundTripsThroughTheModulesEncoding) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The value of p itself holds an equals sign, an ampersand and a percent sign, so this passes
  // only if the encoder splits each entry at its first equals sign and escapes the rest.
  std::string body = EncodeFormBody({"z=true", "db=x", "u=", "p=" + all, "q=" + all + all});
  TFormFields f = DecodeFormBody(body);
  EXPECT_EQ(f.at("p"), all);
  EXPECT_EQ(f.at("q"), all + all);
  EXPECT_EQ(f.at("u"), "");
  // One byte at a time too, so a byte that only fails next to another
  // cannot hide.
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(DecodeFormBody(EncodeFormBody({"q=" + one})).at("q"), one) << b;
  }
}

TEST(FormBody, RequiredFieldNamesTheMissingOne) {
  TFormFields f = DecodeFormBody("db=x&u=y");
  EXPECT_EQ(RequiredField(f, "db"), "x");
  // An absent field is an error, unlike p=, which decodes to a field with an empty value.
  EXPECT_THROW_MSG(RequiredField(f, "p"), "EBadRequest", "missing form field: p");
}

TEST(SelectTest, FollowsTheModulesRule) {
  struct Case {
    std::string sql;
    bool select;
  };
  const Case cases[] = {
      {"SELECT * FROM CLIENTES", true},
      {"  Select 1 from RDB$DATABASE", true},
      {"\r\n\tselect x", true},
      {std::string("\x01\x1F select 1 ", 11), true},
      {"select\tx", false},
      {"select\nx", false},
      {"selectx", false},
      {"select", false},
      {"select ", false},  // the trailing blank is trimmed first
      {"(select 1 from rdb$database)", false},
      {"/* c */ select 1", false},
      {"UPDATE CLIENTES SET ROTA = 'A'", false},
      {"\xA0select 1", false},  // no-break space is above 32: not trimmed
      {"SÉLECT 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Bytes up to 32 are trimmed from both ends, then the text must start with select in any case,
    // followed by a real blank. A tab or line feed in that place makes it false.
    EXPECT_EQ(IsSelectStatement(c.sql), c.select);
  }
}

// What the module does with a page: the text between the first opening
// marker and the first closing marker after it.
std::string Extract(const std::string& page) {
  size_t o = page.find(kErrorOpenMarker);
  if (o == std::string::npos) return "<no marker>";
  // Moves past the opening marker, so that the search for the closing one starts at the message
  // and the returned text excludes both.
  o += kErrorOpenMarker.size();
  size_t c = page.find(kErrorCloseMarker, o);
  return c == std::string::npos ? "<no end>" : page.substr(o, c - o);
}

TEST(ErrorPage, CarriesTheTitleAndTheMessageAsWritten) {
  // The sizes are fixed because the client looks for these exact bytes; an edit to either marker
  // would leave it unable to find the message.
  EXPECT_EQ(kErrorOpenMarker.size(), 62u);
  EXPECT_EQ(kErrorCloseMarker.size(), 20u);
  const std::pair<std::string, std::string> cases[] = {
      {"Table unknown CLIENTE", "Table unknown CLIENTE"},
      {"violation of PRIMARY or UNIQUE KEY constraint \"PK_VENDEDORES\" on table \"VENDEDORES\"",
       "violation of PRIMARY or UNIQUE KEY constraint \"PK_VENDEDORES\" on table \"VENDEDORES\""},
      {"a < b && c > \"d\" &quot;", "a < b && c > \"d\" &quot;"},
      // The module would stop at the closing marker: it is broken up.
      {"x</font></strong></p>y</font></strong></p>", "x</font></strong> </p>y</font></strong> </p>"},
      {"Usu\xE1rio D'\xC1VILA\r\nline 2", "Usu\xE1rio D'\xC1VILA\r\nline 2"},
      {"", ""},
  };
  for (const auto& [message, shown] : cases) {
    SCOPED_TRACE(message);
    std::string page = ErrorPage(message);
    EXPECT_NE(page.find("<TITLE>XIR.Net</TITLE>"), std::string::npos);
    // Quotes, angle brackets and entities must come back unescaped. Only a closing marker inside
    // the message changes, by one blank before its last tag, so the extracted text runs to the
    // message's real end.
    EXPECT_EQ(Extract(page), shown);
  }
}

}  // namespace
}  // namespace carvina
