// The questions and messages the module puts to the user: message boxes, the
// input box and the file dialogs, all through one small service so that the
// window's commands run unchanged against real Win32 boxes or against a
// recording stand-in in tests (dialogs_recording.h).
#pragma once

#include <string>
#include <vector>

namespace carvina {

// How a box was answered. Closed is the box's own close button (or Alt+F4),
// which the confirmation keeps apart from "&Não".
enum class TDialogResult { OK, Cancel, Yes, No, Closed };

enum class TDialogKind {
  Notice,        // "Informação", information icon, "OK"
  Confirmation,  // "Confirmação", question icon, "&Sim" "&Não"
  Error,         // "Erro", error icon, "OK"
  RawError,      // error icon, "OK", no title of its own
  DeleteRecord,  // the data grid's "Apaga registro?", "OK" "Cancela"
  InputBox,      // caption, prompt and an edit; "OK" "Cancela"
  OpenFile,
  SaveFile,
};

// The system's own texts of the boxes.
namespace dlgtext {
inline constexpr const char* kNoticeTitle = "Informação";
inline constexpr const char* kConfirmTitle = "Confirmação";
inline constexpr const char* kErrorTitle = "Erro";
inline constexpr const char* kOK = "OK";
inline constexpr const char* kYes = "&Sim";
inline constexpr const char* kNo = "&Não";
inline constexpr const char* kCancel = "Cancela";
inline constexpr const char* kDeleteRecord = "Apaga registro?";
}  // namespace dlgtext

class TUiDialogs {
 public:
  virtual ~TUiDialogs() = default;

  // Each waits until the user has answered.
  virtual void Notice(const std::string& text) = 0;
  // Yes, No (also the Escape key) or Closed.
  virtual TDialogResult Confirm(const std::string& text) = 0;
  virtual void Error(const std::string& text) = 0;
  virtual void RawError(const std::string& text) = 0;
  // OK or Cancel (Escape and the close button give Cancel).
  virtual TDialogResult ConfirmDelete() = 0;
  // True when accepted; text then holds what the user typed. On cancel text
  // is left as it was.
  virtual bool InputBox(const std::string& caption, const std::string& prompt,
                        const std::string& defaultText, std::string& text) = 0;
  // fileName comes in as the dialog's current name and goes out as the chosen
  // one; unchanged when the user cancels.
  virtual bool OpenFile(std::string& fileName) = 0;
  virtual bool SaveFile(std::string& fileName) = 0;
};

// The service in force: the one set by SetDialogs, else the current UI
// backend's own (real boxes on Win32, a recorder in the headless backend).
TUiDialogs& Dialogs();
// Not owned; nullptr goes back to the backend's. Returns the one it replaces.
TUiDialogs* SetDialogs(TUiDialogs* dialogs);

// The platform's InputBox: the typed text, or the default when cancelled.
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultText);

}  // namespace carvina
