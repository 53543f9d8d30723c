#include "platform/sys/strings.h"

#include "platform/sys/errors.h"
#include "platform/sys/files.h"

namespace carvina {

namespace {
bool SameName(const std::string& a, const std::string& b, size_t n) {
  if (a.size() < n || b.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

[[noreturn]] void IndexError(int index) {
  throw EListError("Índice da lista fora dos limites (" + std::to_string(index) + ")");
}
}  // namespace

const std::string& TStringList::operator[](int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return lines_[index];
}

void TStringList::Put(int index, std::string s) {
  if (index < 0 || index >= Count()) IndexError(index);
  lines_[index] = std::move(s);
  Changed();
}

void TStringList::Add(std::string s) {
  lines_.push_back(std::move(s));
  Changed();
}

void TStringList::Insert(int index, std::string s) {
  if (index < 0 || index > Count()) IndexError(index);
  lines_.insert(lines_.begin() + index, std::move(s));
  Changed();
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) IndexError(index);
  lines_.erase(lines_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (lines_.empty()) return;
  lines_.clear();
  Changed();
}

std::string TStringList::Text() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(const std::string& text) {
  std::vector<std::string> lines;
  size_t end = text.find('\0');
  if (end == std::string::npos) end = text.size();
  size_t i = 0;
  while (i < end) {
    size_t j = i;
    while (j < end && text[j] != '\r' && text[j] != '\n') ++j;
    lines.emplace_back(text, i, j - i);
    if (j < end) {
      if (text[j] == '\r' && j + 1 < end && text[j + 1] == '\n') ++j;  // CR LF is one ending
      ++j;
    }
    i = j;
  }
  lines_ = std::move(lines);
  Changed();
}

void TStringList::Assign(const std::vector<std::string>& lines) {
  lines_ = lines;
  Changed();
}

int TStringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    size_t eq = lines_[i].find('=');
    if (eq != std::string::npos && SameName(lines_[i], name, eq)) return i;
  }
  return -1;
}

std::string TStringList::Values(const std::string& name) const {
  int i = IndexOfName(name);
  if (i < 0) return {};
  return lines_[i].substr(lines_[i].find('=') + 1);
}

int TStringList::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (lines_[i] == s) return i;
  return -1;
}

void TStringList::LoadFromFile(const std::string& path) {
  // ReadFile raises EFOpenError and goes through the W functions on Windows,
  // so a 1252 path with accents opens whatever the system code page.
  SetText(ReadFile(path));
}

void TStringList::SaveToFile(const std::string& path) const {
  // Written whole or not at all: a failed save keeps the previous file.
  try {
    WriteFileAtomic(path, Text());
  } catch (const EInOutError& e) {
    throw EFCreateError(e.Message());
  }
}

void TStringList::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0 && pending_) {
    pending_ = false;
    if (onChange_) onChange_();
  }
}

void TStringList::Changed() {
  if (updating_ > 0) {
    pending_ = true;
    return;
  }
  if (onChange_) onChange_();
}

}  // namespace carvina
