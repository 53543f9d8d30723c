// The standard controls' state and their headless reactions to the user.
#include "platform/ui/stdctrls.h"

#include <algorithm>

#include "platform/sys/convert.h"
#include "platform/sys/errors.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialogs.h"

namespace carvina {

// ---- TPageControl / TTabSheet ------------------------------------------------

TPageControl::TPageControl(TComponent* owner) : TControl(owner, TControlKind::PageControl) {
  SetTabStop(true);
}

TPageControl::~TPageControl() {
  // Pages that outlive us must not reach back.
  for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= PageCount())
    throw EListError("Índice de lista fora dos limites (" + std::to_string(index) + ")");
  return pages_[static_cast<size_t>(index)];
}

// Activates a page from code without firing OnChange; a user's click comes through DoTabSelected,
// which does fire it.
void TPageControl::SetActivePageIndex(int index) {
  if (index < 0 || index >= PageCount()) index = -1;
  if (index == active_) return;
  active_ = index;
  // Only the active page shows; the others keep their state hidden.
  for (int i = 0; i < PageCount(); ++i) pages_[static_cast<size_t>(i)]->SetVisible(i == active_);
  Peer().PageChanged();
}

void TPageControl::DoTabSelected(int index) {
  // Tested here as well, because SetActivePageIndex would turn a bad index into "no page", and
  // OnChange must not fire when nothing changed.
  if (index < 0 || index >= PageCount() || index == active_) return;
  SetActivePageIndex(index);
  Fire(OnChange);
}

void TPageControl::AddPage(TTabSheet* page) {
  // The page goes in before any activation, since SetActivePageIndex checks the index against the
  // page count.
  pages_.push_back(page);
  page->SetParent(this);
  if (active_ < 0) {
    SetActivePageIndex(0);
  } else {
    page->SetVisible(false);
    Peer().ItemsChanged();
  }
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  int index = static_cast<int>(it - pages_.begin());
  pages_.erase(it);
  if (index == active_) {
    // Cleared first, or SetActivePageIndex could see the same index and return without showing the
    // page that moved up. With three pages and page 1 active, removing it gives min(1, 1) = 1, the
    // former page 2; removing the only page gives -1.
    active_ = -1;
    SetActivePageIndex(std::min(index, PageCount() - 1));
  } else if (index < active_) {
    // The same page stays active, only its position drops by one, so no visibility changes.
    --active_;
  }
  Peer().ItemsChanged();
}

TTabSheet::TTabSheet(TComponent* owner) : TControl(owner, TControlKind::TabSheet) {}

TTabSheet::~TTabSheet() {
  // If the page control was destroyed first it has already cleared this pointer, so the two can go
  // in either order.
  if (pageControl_) pageControl_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* pc) {
  if (pc == pageControl_) return;
  // RemovePage does not touch pageControl_; the assignment that follows does. Null leaves the page
  // in no page control.
  if (pageControl_) pageControl_->RemovePage(this);
  pageControl_ = pc;
  if (pc) pc->AddPage(this);
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  const auto& v = pageControl_->pages_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

// ---- TPanel, TGroupBox, TLabel, TButton, TSpeedButton ----------------------------

TPanel::TPanel(TComponent* owner) : TControl(owner, TControlKind::Panel) {}

void TPanel::SetBevelInner(TBevelCut b) {
  bevelInner_ = b;
  Peer().StyleChanged();
}

void TPanel::SetBevelOuter(TBevelCut b) {
  bevelOuter_ = b;
  Peer().StyleChanged();
}

void TPanel::SetBorderStyle(TBorderStyle b) {
  border_ = b;
  Peer().StyleChanged();
}

TGroupBox::TGroupBox(TComponent* owner) : TControl(owner, TControlKind::GroupBox) {}

TLabel::TLabel(TComponent* owner) : TControl(owner, TControlKind::Label) {}

TButton::TButton(TComponent* owner) : TControl(owner, TControlKind::Button) { SetTabStop(true); }

TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner, TControlKind::SpeedButton) {}

void TSpeedButton::SetGlyph(TGlyph g) {
  glyph_ = g;
  Peer().StyleChanged();
}

void TLabel::SetShowAccelChar(bool v) {
  showAccelChar_ = v;
  Peer().StyleChanged();
}

void TSpeedButton::SetFlat(bool v) {
  flat_ = v;
  Peer().StyleChanged();
}

// ---- TEdit -------------------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : TEdit(owner, TControlKind::Edit) {}

TEdit::TEdit(TComponent* owner, TControlKind kind) : TControl(owner, kind) { SetTabStop(true); }

void TEdit::SetCharCase(TEditCharCase c) {
  charCase_ = c;
  Peer().StyleChanged();
  // Passing the present text through SetText applies the new mode to it, and also puts the caret
  // back at the start.
  SetText(Text());
}

void TEdit::SetText(const std::string& s) {
  std::string t = charCase_ == TEditCharCase::ecUpperCase ? UpperCase1252(s) : s;
  // A text set from code is cut to the limit, whereas InsertText refuses an insertion that would
  // exceed it.
  if (maxLength_ > 0 && static_cast<int>(t.size()) > maxLength_) t.resize(maxLength_);
  TControl::SetText(t);
  // The system's edit puts the caret at the start of a new text.
  selStart_ = 0;
  selLength_ = 0;
}

void TEdit::SetSelection(int start, int length) {
  const int n = static_cast<int>(Text().size());
  start = std::clamp(start, 0, n);
  // Limits the selection to the text: with 5 characters, start 3 and length 10 become 3 and 2.
  length = std::clamp(length, 0, n - start);
  selStart_ = start;
  selLength_ = length;
  Peer().SelectAll();
}

void TEdit::SelectAll() {
  selStart_ = 0;
  selLength_ = static_cast<int>(Text().size());
  Peer().SelectAll();
}

void TEdit::DoSelectionChanged(int start, int length) {
  selStart_ = start;
  selLength_ = length;
}

// The cast matters where char is signed: accented letters above 127 would be negative and fail the
// test.
bool TEdit::AcceptsChar(char c) const { return static_cast<unsigned char>(c) >= 32; }

// Replaces the selection with s: an empty selection makes it a plain insertion, an empty s a
// deletion. The caller applies the case mode.
void TEdit::InsertText(const std::string& s) {
  std::string t = Text();
  t.replace(static_cast<size_t>(selStart_), static_cast<size_t>(selLength_), s);
  if (maxLength_ > 0 && static_cast<int>(t.size()) > maxLength_) return;
  int caret = selStart_ + static_cast<int>(s.size());
  // The base version is called because TEdit::SetText would send the caret back to 0.
  TControl::SetText(t);
  selStart_ = caret;
  selLength_ = 0;
}

void TEdit::TypeText(const std::string& s) {
  SetFocus();
  // Each character is judged alone, so with a limit of 3 typing "ABCDE" leaves "ABC".
  for (char c : s) {
    if (readOnly_ || !AcceptsChar(c)) continue;
    if (charCase_ == TEditCharCase::ecUpperCase) c = UpperChar1252(c);
    InsertText(std::string(1, c));
  }
}

void TEdit::PressKey(uint16_t key, TShiftState shift) {
  SetFocus();
  // When DoKeyDown returns false the edit's own reaction is skipped.
  if (DoKeyDown(key, shift)) EditKey(key, shift);
}

void TEdit::EditKey(uint16_t key, TShiftState) {
  const int n = static_cast<int>(Text().size());
  switch (key) {
    case vk::Back:
      if (readOnly_) return;
      // With nothing selected, the character before the caret is selected so that the empty
      // insertion deletes it. At position 0 nothing happens.
      if (selLength_ == 0 && selStart_ > 0) {
        --selStart_;
        selLength_ = 1;
      }
      InsertText("");
      return;
    case vk::Delete:
      if (readOnly_) return;
      if (selLength_ == 0 && selStart_ < n) selLength_ = 1;
      InsertText("");
      return;
    case vk::Home:
      selStart_ = selLength_ = 0;
      return;
    case vk::End:
      selStart_ = n;
      selLength_ = 0;
      return;
    case vk::Left:
      selStart_ = std::max(0, selStart_ - 1);
      selLength_ = 0;
      return;
    case vk::Right:
      // Moves one past the end of the selection: start 2 and length 3 give 6, if the text is that
      // long.
      selStart_ = std::min(n, selStart_ + selLength_ + 1);
      selLength_ = 0;
      return;
    default:
      return;
  }
}

// ---- TListBox ------------------------------------------------------------------------

TListBox::TListBox(TComponent* owner)
    : TControl(owner, TControlKind::ListBox), items_(*this) {
  SetTabStop(true);
}

// Every change to the lines ends here, after the list itself is altered, so the peer is told once
// selection and lines agree.
void TListBoxItems::Changed(int newIndex) {
  box_.itemIndex_ = newIndex;
  box_.Peer().ItemsChanged();
}

void TListBoxItems::Put(int index, std::string s) {
  list_.Put(index, std::move(s));
  Changed(box_.itemIndex_);
}

void TListBoxItems::Add(std::string s) {
  list_.Add(std::move(s));
  Changed(box_.itemIndex_);
}

void TListBoxItems::Insert(int index, std::string s) {
  list_.Insert(index, std::move(s));
  const int sel = box_.itemIndex_;
  Changed(sel >= 0 && index <= sel ? sel + 1 : sel);
}

void TListBoxItems::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  list_.Delete(index);
  const int sel = box_.itemIndex_;
  Changed(index == sel ? -1 : index < sel ? sel - 1 : sel);
}

void TListBoxItems::Clear() {
  list_.Clear();
  Changed(-1);
}

void TListBoxItems::SetText(const std::string& text) {
  list_.SetText(text);
  Changed(-1);
}

void TListBoxItems::Assign(const std::vector<std::string>& lines) {
  list_.Assign(lines);
  Changed(-1);
}

void TListBoxItems::LoadFromFile(const std::string& path) {
  list_.LoadFromFile(path);
  // Not reached when loading raises, so the selection then stays as well.
  Changed(-1);
}

void TListBox::SetItemIndex(int index) {
  if (index < 0 || index >= items_.Count()) index = -1;
  if (index == itemIndex_) return;
  itemIndex_ = index;
  Peer().ItemIndexChanged();
}

void TListBox::DoItemSelected(int index) {
  SetFocus();
  SetItemIndex(index);
  // Fires even when the line was already selected, unlike PressKey, which clicks only when the
  // selection moves.
  DoClick();
}

void TListBox::DblClickItem(int index) {
  DoItemSelected(index);
  DoDblClick();
}

void TListBox::PressKey(uint16_t key, TShiftState shift) {
  SetFocus();
  if (!DoKeyDown(key, shift) || items_.Count() == 0) return;
  const int last = items_.Count() - 1;
  int to = itemIndex_;
  switch (key) {
    // With nothing selected, Up and Down both go to the first line.
    case vk::Up: to = itemIndex_ < 0 ? 0 : std::max(0, itemIndex_ - 1); break;
    case vk::Down: to = itemIndex_ < 0 ? 0 : std::min(last, itemIndex_ + 1); break;
    case vk::Home: to = 0; break;
    case vk::End: to = last; break;
    default: return;
  }
  if (to != itemIndex_) {
    SetItemIndex(to);
    DoClick();
  }
}

// ---- TSpinEdit --------------------------------------------------------------------------

TSpinEdit::TSpinEdit(TComponent* owner) : TEdit(owner, TControlKind::SpinEdit) { SetText("0"); }

int TSpinEdit::Clamp(int v) const {
  if (minValue_ == maxValue_) return v;
  // Ordering the bounds matters: std::clamp is undefined when the lower one is greater, and the
  // two are set separately.
  return std::clamp(v, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
}

int TSpinEdit::Value() const {
  int32_t v = 0;
  return TryStrToInt(Text(), v) ? v : minValue_;
}

void TSpinEdit::SetValue(int v) { SetText(std::to_string(Clamp(v))); }

void TSpinEdit::DoSpin(int steps) {
  if (ReadOnly()) return;
  // SetValue keeps the step within range: at 9 with a range of 0 to 10 and an increment of 5, one
  // step gives 10. A text that is not a number counts from the minimum.
  SetValue(Value() + steps * increment_);
  SelectAll();
}

bool TSpinEdit::AcceptsChar(char c) const {
  return (c >= '0' && c <= '9') || c == '+' || c == '-';
}

void TSpinEdit::EditKey(uint16_t key, TShiftState shift) {
  if (key == vk::Up) return DoSpin(1);
  if (key == vk::Down) return DoSpin(-1);
  TEdit::EditKey(key, shift);
}

void TSpinEdit::DoExitControl() {
  int32_t v = 0;
  // Rewrites the text only for a number out of range: with 0 to 10, "15" becomes "10". A text that
  // is not a number stays as typed.
  if (TryStrToInt(Text(), v) && Clamp(v) != v) SetValue(v);
}

// ---- File dialogs -------------------------------------------------------------------------

bool TOpenDialog::Execute() { return Dialogs().OpenFile(fileName_); }
bool TSaveDialog::Execute() { return Dialogs().SaveFile(fileName_); }

}  // namespace carvina
