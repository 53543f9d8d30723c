// A list of text lines with a change notice, as the statement lists and the
// connection parameters use it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace carvina {

class TStringList {
 public:
  using ChangeHandler = std::function<void()>;

  int Count() const { return static_cast<int>(lines_.size()); }
  // Raises EListError for an index out of range.
  const std::string& operator[](int index) const;
  const std::string& Strings(int index) const { return (*this)[index]; }
  void Put(int index, std::string s);
  void Add(std::string s);
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear();
  const std::vector<std::string>& Lines() const { return lines_; }

  // Every line followed by CR LF.
  std::string Text() const;
  // Splits at CR, LF or CR LF; a last line without an ending is taken; a
  // NUL ends the text.
  void SetText(const std::string& text);
  void Assign(const std::vector<std::string>& lines);

  // "name=value" lines: the value of the first line whose name matches
  // without regard to ASCII case, or an empty text.
  std::string Values(const std::string& name) const;
  int IndexOfName(const std::string& name) const;
  int IndexOf(const std::string& s) const;

  // Raises EFOpenError when the file cannot be read; the list is unchanged.
  void LoadFromFile(const std::string& path);
  // Raises EFCreateError when the file cannot be written.
  void SaveToFile(const std::string& path) const;

  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  void SetOnChange(ChangeHandler h) { onChange_ = std::move(h); }

 private:
  void Changed();

  std::vector<std::string> lines_;
  int updating_ = 0;
  bool pending_ = false;
  ChangeHandler onChange_;
};

}  // namespace carvina
