// The web server's side of the module's HTTP protocol: the form body it
// posts, the statement kind that picks the reply, and the error page.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/sys/errors.h"

namespace carvina {

// A request the server refuses with status 400: a malformed body, a field
// that is missing, a body over the limit.
CARVINA_ERROR_CLASS(EBadRequest, ECarvina)

using TFormFields = std::map<std::string, std::string>;

// Decodes an application/x-www-form-urlencoded body: name=value pairs joined
// by "&", one trailing "&" allowed. In names and values "+" is a blank and
// "%XX" (either case of hex) the byte XX; every other byte is kept as it
// stands, so Windows-1252 text arrives unchanged. Raises EBadRequest for a
// "%" without two hex digits after it, a pair without "=", an empty pair,
// a name given twice and more than kMaxFormFields pairs.
inline constexpr size_t kMaxFormFields = 16;  // the module sends five
TFormFields DecodeFormBody(std::string_view body);

// The field's value; EBadRequest naming it when it is not there.
const std::string& RequiredField(const TFormFields& fields, const std::string& name);

// The module's test for a statement whose reply is rows: with the bytes of
// code 32 or below trimmed at both ends and the ASCII capitals made small,
// it begins with "select " (the word and one blank).
bool IsSelectStatement(std::string_view sql);

// The first field whose value holds a NUL byte, or nullptr. The database
// client reads its texts up to the first NUL, so such a field would run a
// statement other than the one sent.
const std::string* FieldWithNul(const TFormFields& fields);

inline constexpr std::string_view kErrorPageTitle = "<TITLE>XIR.Net</TITLE>";
inline constexpr std::string_view kErrorOpenMarker =
    "<p align=center><strong><font face=Arial color=#990000 size=6>";
inline constexpr std::string_view kErrorCloseMarker = "</font></strong></p>";

// The page the module shows the message of: the title, then the message
// between the two markers, byte for byte as the database wrote it (the
// module cuts it out and decodes no entities). Only a closing marker inside
// the message is broken up by a blank, since the module would stop there.
std::string ErrorPage(std::string_view message);

}  // namespace carvina
