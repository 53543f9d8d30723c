// The recording dialog service: every box becomes a record, every answer
// comes from the queue or, when it is empty, from the box's default button.
#include "platform/ui/dialogs_recording.h"

#include "platform/sys/errors.h"

namespace carvina {

using namespace dlgtext;

const TDialogRecord& TRecordingDialogs::Last() const {
  if (records_.empty()) throw EListError("Nenhuma caixa de diálogo foi mostrada");
  return records_.back();
}

TDialogRecord& TRecordingDialogs::Show(TDialogKind kind, std::string caption, std::string text,
                                       std::vector<std::string> buttons,
                                       TDialogResult byDefault) {
  bool defaulted = queue_.empty();
  if (defaulted) {
    current_ = {byDefault, {}, false};
  } else {
    current_ = std::move(queue_.front());
    queue_.pop_front();
  }
  records_.push_back({kind, std::move(caption), std::move(text), std::move(buttons), {},
                      current_.Result, {}, defaulted});
  return records_.back();
}

void TRecordingDialogs::Notice(const std::string& text) {
  // A box with one button has one answer, whatever ends it.
  Show(TDialogKind::Notice, kNoticeTitle, text, {kOK}, TDialogResult::OK).Result = TDialogResult::OK;
}

void TRecordingDialogs::Error(const std::string& text) {
  Show(TDialogKind::Error, kErrorTitle, text, {kOK}, TDialogResult::OK).Result = TDialogResult::OK;
}

void TRecordingDialogs::RawError(const std::string& text) {
  Show(TDialogKind::RawError, "", text, {kOK}, TDialogResult::OK).Result = TDialogResult::OK;
}

TDialogResult TRecordingDialogs::Confirm(const std::string& text) {
  TDialogRecord& r = Show(TDialogKind::Confirmation, kConfirmTitle, text, {kYes, kNo},
                          TDialogResult::Yes);
  // The box has no OK or Cancel: those answers stand for its two buttons.
  if (r.Result == TDialogResult::OK) r.Result = TDialogResult::Yes;
  if (r.Result == TDialogResult::Cancel) r.Result = TDialogResult::No;
  return r.Result;
}

TDialogResult TRecordingDialogs::ConfirmDelete() {
  TDialogRecord& r = Show(TDialogKind::DeleteRecord, kConfirmTitle, kDeleteRecord,
                          {kOK, kCancel}, TDialogResult::OK);
  r.Result = (r.Result == TDialogResult::OK || r.Result == TDialogResult::Yes)
                 ? TDialogResult::OK
                 : TDialogResult::Cancel;
  return r.Result;
}

bool TRecordingDialogs::InputBox(const std::string& caption, const std::string& prompt,
                                 const std::string& defaultText, std::string& text) {
  TDialogRecord& r = Show(TDialogKind::InputBox, caption, prompt, {kOK, kCancel},
                          TDialogResult::OK);
  r.DefaultText = defaultText;
  bool accepted = r.Result == TDialogResult::OK || r.Result == TDialogResult::Yes;
  r.Result = accepted ? TDialogResult::OK : TDialogResult::Cancel;
  if (accepted) {
    r.Answer = current_.HasText ? current_.Text : defaultText;
    text = r.Answer;
  }
  return accepted;
}

bool TRecordingDialogs::FileDialog(TDialogKind kind, std::string& fileName) {
  // Accepting needs a name: a bare OK without one is as good as Cancel.
  TDialogRecord& r = Show(kind, "", "", {}, TDialogResult::Cancel);
  r.DefaultText = fileName;
  bool accepted = current_.HasText && r.Result == TDialogResult::OK;
  r.Result = accepted ? TDialogResult::OK : TDialogResult::Cancel;
  if (accepted) {
    r.Answer = current_.Text;
    fileName = r.Answer;
  }
  return accepted;
}

bool TRecordingDialogs::OpenFile(std::string& fileName) {
  return FileDialog(TDialogKind::OpenFile, fileName);
}

bool TRecordingDialogs::SaveFile(std::string& fileName) {
  return FileDialog(TDialogKind::SaveFile, fileName);
}

}  // namespace carvina
