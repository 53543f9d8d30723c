#include "tools/webserver/protocol.h"

#include "platform/sys/convert.h"

namespace carvina {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      int hi = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) throw EBadRequest("bad percent escape in form body");
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

TFormFields DecodeFormBody(std::string_view body) {
  TFormFields fields;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view pair = body.substr(start, end - start);
    if (pair.empty()) throw EBadRequest("empty pair in form body");
    // Past the few the module sends, every further pair is work for the
    // thread that decodes it and nothing for the request.
    if (fields.size() == kMaxFormFields)
      throw EBadRequest("more than " + std::to_string(kMaxFormFields) + " fields in form body");
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) throw EBadRequest("form pair without '='");
    std::string name = PercentDecode(pair.substr(0, eq));
    if (name.empty()) throw EBadRequest("form pair without a name");
    std::string value = PercentDecode(pair.substr(eq + 1));
    if (!fields.emplace(name, std::move(value)).second)
      throw EBadRequest("form field given twice: " + name);
    start = end + 1;  // one "&" after the last pair is allowed
  }
  return fields;
}

const std::string& RequiredField(const TFormFields& fields, const std::string& name) {
  auto it = fields.find(name);
  if (it == fields.end()) throw EBadRequest("missing form field: " + name);
  return it->second;
}

bool IsSelectStatement(std::string_view sql) {
  return StartsTextAscii(TrimView(sql), "select ");
}

const std::string* FieldWithNul(const TFormFields& fields) {
  for (const auto& [name, value] : fields)
    if (value.find('\0') != std::string::npos) return &name;
  return nullptr;
}

std::string ErrorPage(std::string_view message) {
  std::string page = "<HTML>\r\n<HEAD>\r\n";
  page += kErrorPageTitle;
  page += "\r\n</HEAD>\r\n<BODY>\r\n";
  page += kErrorOpenMarker;
  std::string_view rest = message;
  for (size_t at; (at = rest.find(kErrorCloseMarker)) != std::string_view::npos;) {
    page += rest.substr(0, at + kErrorCloseMarker.size() - 4);  // up to "</p>"
    page += ' ';
    page += "</p>";
    rest.remove_prefix(at + kErrorCloseMarker.size());
  }
  page += rest;
  page += kErrorCloseMarker;
  page += "\r\n</BODY>\r\n</HTML>\r\n";
  return page;
}

}  // namespace carvina
