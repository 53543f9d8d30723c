// The encodings a settings file may come in, with one text that exercises
// the plain file's rules, shared by the native test and the Windows check
// program (which runs the same table through the DLL's own reader).
#pragma once

#include <string>
#include <vector>

#include "platform/sys/cp1252.h"

namespace carvina::initest {

// Section and keys in small letters, a quoted value, a comment after a
// number, a key of another section, characters of 1252 that take two and
// three bytes in UTF-8, and one (Omega) that 1252 cannot hold.
inline Utf16String FormsText() {
  Utf16String t = Cp1252ToUtf16(
      "; configuração\r\n"
      "[Outra]\r\n"
      "ProxyHost=errado\r\n"
      "[general]\r\n"
      "webserveractive=1\r\n"
      "URLBase = \"http://127.0.0.1:8080/xir\"  \r\n"
      "ProxyUsuario=joão\r\n"
      "ProxySenha=s€nha™–ok\r\n"
      "ProxyPorta=8080 ; a porta\r\n"
      "ProxyLonga=" + std::string(2100, '\xE9') + "\r\n");
  t.push_back(u'P');
  for (char c : std::string("roxyHost=")) t.push_back(static_cast<Utf16String::value_type>(c));
  t.push_back(0x03A9);
  for (char c : std::string("mega\r\n")) t.push_back(static_cast<Utf16String::value_type>(c));
  return t;
}

struct TExpected {
  const char* key;
  std::string value;  // what ReadString gives, "" with the default "<none>" meaning missing
};

inline std::vector<TExpected> FormsExpected() {
  return {
      {"WebServerActive", "1"},
      {"URLBase", "http://127.0.0.1:8080/xir"},
      {"ProxyUsuario", "joão"},
      {"ProxySenha", "s€nha™–ok"},
      {"ProxyPorta", "8080 ; a porta"},  // no integer: the default
      {"ProxyLonga", std::string(2047, '\xE9')},
      {"ProxyHost", "?mega"},
      {"ProxyEnabled", "<none>"},
  };
}

struct TForm {
  const char* name;
  std::string (*encode)(const Utf16String& text);
};

inline std::string Units(const Utf16String& t, bool bigEndian) {
  std::string out;
  for (auto u : t) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8 & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// UTF-8 of text without surrogates, written out here so that the file holds
// characters 1252 does not have.
inline std::string Utf8Of(const Utf16String& t) {
  std::string out;
  for (auto u : t) {
    const unsigned c = static_cast<unsigned>(u);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

inline std::vector<TForm> Forms() {
  return {
      {"Windows-1252", [](const Utf16String& t) { return Utf16ToCp1252(t); }},
      {"UTF-8 with BOM", [](const Utf16String& t) { return "\xEF\xBB\xBF" + Utf8Of(t); }},
      {"UTF-16LE with BOM", [](const Utf16String& t) { return std::string("\xFF\xFE") + Units(t, false); }},
      {"UTF-16BE with BOM", [](const Utf16String& t) { return std::string("\xFE\xFF") + Units(t, true); }},
  };
}

}  // namespace carvina::initest
