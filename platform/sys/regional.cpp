#include "platform/sys/regional.h"

#include "platform/sys/regional_locale.h"

namespace carvina {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings = LoadUserFormatSettings();
  return settings;
}

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Text the platform's formatter must copy as it stands.
void AppendLiteral(std::string& out, const std::string& text) {
  if (text.empty()) return;
  char q = text.find('"') == std::string::npos ? '"' : '\'';
  out += q;
  out += text;
  out += q;
}

// Runs of one letter (case as given), quoted text ('' is one quote) and
// single characters, handed to a callback that appends the translation.
template <typename OnRun>
std::string Translate(const std::string& p, OnRun onRun) {
  std::string out;
  std::string literal;
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\'') {
      size_t j = i + 1;
      if (j < p.size() && p[j] == '\'') {
        literal += '\'';
        i = j + 1;
        continue;
      }
      while (j < p.size()) {
        if (p[j] == '\'') {
          if (j + 1 < p.size() && p[j + 1] == '\'') {
            literal += '\'';
            j += 2;
            continue;
          }
          break;
        }
        literal += p[j++];
      }
      i = j < p.size() ? j + 1 : j;
      continue;
    }
    size_t n = 1;
    if (IsAsciiLetter(c))
      while (i + n < p.size() && p[i + n] == c) ++n;
    std::string piece;
    if (onRun(c, n, piece)) {
      AppendLiteral(out, literal);
      literal.clear();
      out += piece;
    } else {
      literal.append(n, c);
    }
    i += n;
  }
  AppendLiteral(out, literal);
  return out;
}

}  // namespace

std::string TranslateWindowsDateFormat(const std::string& pattern, char dateSeparator) {
  return Translate(pattern, [&](char c, size_t n, std::string& piece) {
    switch (c) {
      case 'd':
        piece.assign(n > 4 ? 4 : n, 'd');
        return true;
      case 'M':
        piece.assign(n > 4 ? 4 : n, 'm');
        return true;
      case 'y':
        piece = n <= 2 ? "yy" : "yyyy";
        return true;
      case 'g':
        return true;  // the era is not shown
      default:
        if (c == dateSeparator) {
          piece = "/";
          return true;
        }
        return false;
    }
  });
}

std::string TranslateWindowsTimeFormat(const std::string& pattern, char timeSeparator) {
  return Translate(pattern, [&](char c, size_t n, std::string& piece) {
    switch (c) {
      case 'H':
      case 'h':
        piece.assign(n >= 2 ? 2 : 1, 'h');
        return true;
      case 'm':
        piece.assign(n >= 2 ? 2 : 1, 'n');
        return true;
      case 's':
        piece.assign(n >= 2 ? 2 : 1, 's');
        return true;
      case 't':
        piece = n >= 2 ? "ampm" : "a/p";
        return true;
      default:
        if (c == timeSeparator) {
          piece = ":";
          return true;
        }
        return false;
    }
  });
}

}  // namespace carvina
