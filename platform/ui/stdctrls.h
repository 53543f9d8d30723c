// The standard controls: page control and tabs, panel, group box, label,
// edit, buttons, picture buttons, list box, spin edit, and the file dialog
// components.
#pragma once

#include <string>

#include "platform/sys/strings.h"
#include "platform/ui/control.h"

namespace carvina {

class TTabSheet;

class TPageControl : public TControl {
 public:
  explicit TPageControl(TComponent* owner = nullptr);
  ~TPageControl() override;
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int index) const;  // EListError out of range
  int ActivePageIndex() const { return active_; }
  // Out of range: no page active (-1).
  void SetActivePageIndex(int index);
  TTabSheet* ActivePage() const { return active_ < 0 ? nullptr : Pages(active_); }
  TNotifyEvent OnChange;

  // The user clicked a tab: activates it and fires OnChange.
  void DoTabSelected(int index);
  // Headless helper: the same as a click on the tab.
  void SelectTab(int index) { DoTabSelected(index); }

 private:
  friend class TTabSheet;
  void AddPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  std::vector<TTabSheet*> pages_;
  int active_ = -1;
};

class TTabSheet : public TControl {
 public:
  explicit TTabSheet(TComponent* owner = nullptr);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return pageControl_; }
  // Joins the page control as its last page; the first page becomes active.
  void SetPageControl(TPageControl* pc);
  int PageIndex() const;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };
enum class TBorderStyle { bsNone, bsSingle };

class TPanel : public TControl {
 public:
  explicit TPanel(TComponent* owner = nullptr);
  TBevelCut BevelInner() const { return bevelInner_; }
  TBevelCut BevelOuter() const { return bevelOuter_; }
  TBorderStyle BorderStyle() const { return border_; }
  void SetBevelInner(TBevelCut b);
  void SetBevelOuter(TBevelCut b);
  void SetBorderStyle(TBorderStyle b);

 private:
  TBevelCut bevelInner_ = TBevelCut::bvNone;
  TBevelCut bevelOuter_ = TBevelCut::bvRaised;
  TBorderStyle border_ = TBorderStyle::bsNone;
};

class TGroupBox : public TControl {
 public:
  explicit TGroupBox(TComponent* owner = nullptr);
};

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner = nullptr);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v) { transparent_ = v; }
  // Whether "&" marks the next letter as the label's accelerator (and is
  // not drawn) or is drawn as itself.
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool v);

 private:
  bool transparent_ = true;
  bool showAccelChar_ = true;
};

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TEdit : public TControl {
 public:
  explicit TEdit(TComponent* owner = nullptr);

  TEditCharCase CharCase() const { return charCase_; }
  // Upper case also turns the text already there into capitals.
  void SetCharCase(TEditCharCase c);
  // In upper-case mode the text is stored in capitals, as the system edit does.
  void SetText(const std::string& s) override;
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int n) { maxLength_ = n; }

  // Selection, positions from 0.
  int SelStart() const { return selStart_; }
  int SelLength() const { return selLength_; }
  std::string SelText() const { return Text().substr(selStart_, selLength_); }
  void SetSelection(int start, int length);
  void SelectAll();
  void Clear() { SetText(""); }

  // The real edit's selection moved (Win32 backend).
  void DoSelectionChanged(int start, int length);

  // Headless helpers: characters typed at the caret, replacing the
  // selection (case mode applied); a key pressed (OnKeyDown, then the
  // edit's own editing keys). Both give the edit the focus first.
  void TypeText(const std::string& s);
  void PressKey(uint16_t key, TShiftState shift = 0);

 protected:
  TEdit(TComponent* owner, TControlKind kind);
  // Entering the edit (Tab, or the focus given by code) selects its text,
  // so what is typed next replaces it; a click puts the caret where it
  // points afterwards.
  void DoEnterControl() override { SelectAll(); }
  // The edit's own reaction to a key, headless (the system's edit has its own).
  virtual void EditKey(uint16_t key, TShiftState shift);
  // Which typed characters the edit takes.
  virtual bool AcceptsChar(char c) const;
  void InsertText(const std::string& s);

 private:
  TEditCharCase charCase_ = TEditCharCase::ecNormal;
  bool readOnly_ = false;
  int maxLength_ = 0;  // 0: no limit
  int selStart_ = 0;
  int selLength_ = 0;
};

class TButton : public TControl {
 public:
  explicit TButton(TComponent* owner = nullptr);
};

// The pictures of the picture buttons, drawn rather than loaded.
enum class TGlyph {
  None,
  ArrowRightRed,
  ArrowLeftRed,
  FloppyDisk,
  FolderOpenYellow,
  Eraser,
  Printer,
  PageArrowRightRed,
};

// A button that shows only a picture and never takes the focus.
class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TComponent* owner = nullptr);
  TGlyph Glyph() const { return glyph_; }
  void SetGlyph(TGlyph g);
  bool Flat() const { return flat_; }
  void SetFlat(bool v);

 private:
  TGlyph glyph_ = TGlyph::None;
  bool flat_ = true;
};

class TListBox;

// The lines of a list box, with the system list box's rules: the selection
// follows its line when lines before it come or go and is lost (-1) when
// its own line goes or the whole text is replaced; deleting an index that
// is not there does nothing, reading one raises EListError.
class TListBoxItems {
 public:
  int Count() const { return list_.Count(); }
  const std::string& operator[](int index) const { return list_[index]; }
  const std::string& Strings(int index) const { return list_[index]; }
  void Put(int index, std::string s);
  void Add(std::string s);
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear();
  int IndexOf(const std::string& s) const { return list_.IndexOf(s); }
  const std::vector<std::string>& Lines() const { return list_.Lines(); }
  const TStringList& List() const { return list_; }

  // Every line followed by CR LF.
  std::string Text() const { return list_.Text(); }
  void SetText(const std::string& text);
  void Assign(const std::vector<std::string>& lines);
  // Raises EFOpenError when the file cannot be read; the lines stay as they were.
  void LoadFromFile(const std::string& path);
  // Raises EFCreateError when the file cannot be written.
  void SaveToFile(const std::string& path) const { list_.SaveToFile(path); }

 private:
  friend class TListBox;
  explicit TListBoxItems(TListBox& box) : box_(box) {}
  void Changed(int newIndex);
  TListBox& box_;
  TStringList list_;
};

class TListBox : public TControl {
 public:
  explicit TListBox(TComponent* owner = nullptr);

  TListBoxItems& Items() { return items_; }
  const TListBoxItems& Items() const { return items_; }
  int ItemIndex() const { return itemIndex_; }
  // Out of range: nothing selected (-1).
  void SetItemIndex(int index);

  // The user selected a line (Win32 backend, headless helper): focus, then OnClick.
  void DoItemSelected(int index);
  void ClickItem(int index) { DoItemSelected(index); }
  // Headless helpers: a double click on a line; a key (Up, Down, Home and
  // End move the selection, as the system's list box does).
  void DblClickItem(int index);
  void PressKey(uint16_t key, TShiftState shift = 0);

 private:
  friend class TListBoxItems;
  TListBoxItems items_;
  int itemIndex_ = -1;
};

// An edit for whole numbers with up and down arrows.
class TSpinEdit : public TEdit {
 public:
  explicit TSpinEdit(TComponent* owner = nullptr);
  // The text as a whole number; a text that is not one reads as MinValue.
  int Value() const;
  void SetValue(int v);
  int MinValue() const { return minValue_; }
  int MaxValue() const { return maxValue_; }
  // Equal bounds (both 0 as stored) mean no range at all.
  void SetMinValue(int v) { minValue_ = v; }
  void SetMaxValue(int v) { maxValue_ = v; }
  int Increment() const { return increment_; }
  void SetIncrement(int v) { increment_ = v; }
  // The arrows (Win32 up-down control, headless helper).
  void DoSpin(int steps);

 protected:
  void EditKey(uint16_t key, TShiftState shift) override;  // Up, Down spin
  bool AcceptsChar(char c) const override;                 // digits and signs only
  void DoExitControl() override;                           // a value out of range is brought in

 private:
  int Clamp(int v) const;
  int minValue_ = 0;
  int maxValue_ = 0;
  int increment_ = 1;
};

// The file dialogs: Execute asks through the dialog service (dialogs.h).
class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner = nullptr) : TComponent(owner) {}
  // True when the user chose a file; FileName then names it.
  virtual bool Execute();
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string s) { fileName_ = std::move(s); }

 protected:
  std::string fileName_;
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;
  bool Execute() override;
};

}  // namespace carvina
