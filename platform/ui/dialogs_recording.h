// A dialog service for tests and the headless backend: it records every box
// it is asked to show and answers from a queue the test fills beforehand.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"

namespace carvina {

struct TDialogRecord {
  TDialogKind Kind;
  std::string Caption;               // the title bar; "" for RawError and the file dialogs
  std::string Text;                  // message, or the input box's prompt
  std::vector<std::string> Buttons;  // captions, left to right
  std::string DefaultText;           // input box: its default; file dialogs: the name passed in
  TDialogResult Result;              // how it was answered
  std::string Answer;                // input box or file dialog: the text returned when accepted
  bool Defaulted;                    // the queue was empty
};

// One queued answer: a result, and for the input box and the file dialogs
// the text the user "typed" (accepting with OK).
struct TDialogAnswer {
  TDialogResult Result = TDialogResult::OK;
  std::string Text;
  bool HasText = false;
};

class TRecordingDialogs : public TUiDialogs {
 public:
  // Queue answers, taken first in first out by the next boxes of any kind.
  void Answer(TDialogResult r) { queue_.push_back({r, {}, false}); }
  // Accepts an input box or a file dialog with this text.
  void AnswerText(std::string text) { queue_.push_back({TDialogResult::OK, std::move(text), true}); }
  void Clear() { queue_.clear(); records_.clear(); }
  size_t Pending() const { return queue_.size(); }

  const std::vector<TDialogRecord>& Records() const { return records_; }
  const TDialogRecord& Last() const;  // EListError when none

  // With an empty queue: notices and errors OK, the confirmation Yes, the
  // delete question OK, the input box OK with its default text, the file
  // dialogs Cancel (there is no name to choose).
  void Notice(const std::string& text) override;
  TDialogResult Confirm(const std::string& text) override;
  void Error(const std::string& text) override;
  void RawError(const std::string& text) override;
  TDialogResult ConfirmDelete() override;
  bool InputBox(const std::string& caption, const std::string& prompt,
                const std::string& defaultText, std::string& text) override;
  bool OpenFile(std::string& fileName) override;
  bool SaveFile(std::string& fileName) override;

 private:
  TDialogRecord& Show(TDialogKind kind, std::string caption, std::string text,
                      std::vector<std::string> buttons, TDialogResult byDefault);
  bool FileDialog(TDialogKind kind, std::string& fileName);

  std::deque<TDialogAnswer> queue_;
  std::vector<TDialogRecord> records_;
  TDialogAnswer current_;  // the answer taken by the last Show
};

}  // namespace carvina
