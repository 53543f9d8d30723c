// Base64 with the standard alphabet and '=' padding: the binary values of
// the data packets and the proxy's basic authorization.
#pragma once

#include <string>
#include <string_view>

namespace carvina {

void Base64Append(std::string& out, std::string_view bytes);
std::string Base64Encode(std::string_view bytes);
// Whitespace (blank, tab, CR, LF) is skipped and the padding may be left
// out; false for any other character, data after the padding, or a last
// group of a single digit.
bool Base64Decode(std::string_view text, std::string& out);

}  // namespace carvina
