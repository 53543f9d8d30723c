// carvina-report: builds the main window headless, connects it the way the
// module's start-up does, runs one print command through the same handlers
// the buttons run, and writes the preview's pages as PDF (and PNG).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/sys/error_log.h"
#include "data/VornIBDatabase.h"
#include "platform/sys/convert.h"
#include "platform/sys/cp1252.h"
#include "platform/sys/files.h"
#include "platform/ui/dialogs.h"
#include "tools/report/report_output.h"
#include "window/FormPrincipal.h"

using namespace carvina;

namespace {

const char* const kUsage =
    "usage: carvina-report --database DB --user U [--password P] [--settings FILE]\n"
    "                      COMMAND ... --pdf OUT [--png PREFIX]\n"
    "\n"
    "Commands (each runs the window's own handler, as its button does):\n"
    "  city (--list FILE | --city UF/CITY ...)\n"
    "        the city report (the printer button of the Cidades tab) of the cities\n"
    "        of a city list file (Windows-1252, as the module saves it) or of the\n"
    "        --city lines given; the report is ordered by city, neighbourhood and\n"
    "        address, whatever the order of the list\n"
    "  route [--salesperson CODE] [--days N]\n"
    "        the route report of the Rota tab; without --salesperson, the first\n"
    "        active salesperson by name; --days defaults to 730\n"
    "  list --code N ...\n"
    "        the customers typed one by one on the Individual tab, then printed\n"
    "\n"
    "Options:\n"
    "  --database DB     what the database component connects to, e.g.\n"
    "                    127.0.0.1/3050:/data/xir.fdb\n"
    "  --user U          the database user\n"
    "  --password P      the user's password; better left out and given in the\n"
    "                    environment variable CARVINA_PASSWORD, which keeps it off\n"
    "                    the process list (--password wins when both are there)\n"
    "  --settings FILE   the settings file (INI, section [General]) connecting\n"
    "                    reads; it can switch to the web server (multi-tier mode).\n"
    "                    Without it the module's fixed path is read, and a missing\n"
    "                    file means direct mode\n"
    "  --pdf OUT         where the preview's pages go as one PDF (required); - is\n"
    "                    standard output\n"
    "  --png PREFIX      also each page as PREFIX-1.png, PREFIX-2.png, ...\n"
    "  --help            this text\n"
    "\n"
    "Texts on the command line are UTF-8; the database name, user, password and\n"
    "file names are passed on as they are.\n"
    "Exit status: 0 when the report was written and no message was shown (also\n"
    "when no customer matched: the PDF then holds the report's empty page, and\n"
    "standard error says so); 1 when the window showed a message (printed on\n"
    "standard error as the module shows it), start-up failed or the PDF could not\n"
    "be written; 2 for a wrong command line.\n";

struct TUsageError {
  std::string message;
};

struct TOptions {
  std::string database, user, password, settings, pdf, png, command;
  bool havePassword = false;
  std::string listFile;
  std::vector<std::string> cities;
  std::string salesperson;
  std::string days = "730";
  std::vector<std::string> codes;
};

TOptions Parse(int argc, char** argv, bool& help) {
  TOptions o;
  help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw TUsageError{a + " needs a value"};
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      help = true;
      return o;
    } else if (a == "--database") {
      o.database = value();
    } else if (a == "--user") {
      o.user = value();
    } else if (a == "--password") {
      o.password = value();
      o.havePassword = true;
    } else if (a == "--settings") {
      o.settings = value();
    } else if (a == "--pdf") {
      o.pdf = value();
    } else if (a == "--png") {
      o.png = value();
    } else if (a == "--list") {
      o.listFile = value();
    } else if (a == "--city") {
      o.cities.push_back(Utf8ToCp1252(value()));
    } else if (a == "--salesperson") {
      o.salesperson = value();
    } else if (a == "--days") {
      o.days = value();
      int32_t days = 0;
      if (!TryStrToInt(o.days, days) || days < 0 || o.days.find_first_not_of("0123456789") != std::string::npos)
        throw TUsageError{"--days needs a whole number of days (0 or more), not \"" + o.days + "\""};
    } else if (a == "--code") {
      o.codes.push_back(Utf8ToCp1252(value()));
    } else if (a == "city" || a == "route" || a == "list") {
      if (!o.command.empty()) throw TUsageError{"only one command: " + o.command + " and " + a};
      o.command = a;
    } else {
      throw TUsageError{"unknown option: " + a};
    }
  }
  if (o.database.empty()) throw TUsageError{"--database is required"};
  if (o.user.empty()) throw TUsageError{"--user is required"};
  if (o.command.empty()) throw TUsageError{"a command is required: city, route or list"};
  if (o.pdf.empty()) throw TUsageError{"--pdf is required"};
  if (o.command == "city" && o.listFile.empty() == o.cities.empty())
    throw TUsageError{"city needs either --list FILE or --city UF/CITY ..."};
  if (o.command != "city" && (!o.listFile.empty() || !o.cities.empty()))
    throw TUsageError{"--list and --city belong to the city command"};
  if (o.command == "list" && o.codes.empty()) throw TUsageError{"list needs --code N ..."};
  if (o.command != "list" && !o.codes.empty()) throw TUsageError{"--code belongs to the list command"};
  if (o.command != "route" && !o.salesperson.empty())
    throw TUsageError{"--salesperson belongs to the route command"};
  if (!o.havePassword) {
    if (const char* env = std::getenv("CARVINA_PASSWORD")) o.password = env;
  }
  return o;
}

// The person in front of the window: every message goes to standard error
// as the box would show it; questions are answered No, and the open dialog
// picks the list file given.
class TToolDialogs : public TUiDialogs {
 public:
  std::string openFile;
  int shown = 0;

  void Notice(const std::string& text) override { Print(text); }
  TDialogResult Confirm(const std::string& text) override {
    Print(text);
    return TDialogResult::No;
  }
  void Error(const std::string& text) override { Print(text); }
  void RawError(const std::string& text) override { Print(text); }
  TDialogResult ConfirmDelete() override { return TDialogResult::Cancel; }
  bool InputBox(const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool OpenFile(std::string& fileName) override {
    if (openFile.empty()) return false;
    fileName = openFile;
    return true;
  }
  bool SaveFile(std::string&) override { return false; }

  static void PrintText(const std::string& cp1252) {
    // The boxes' CR line breaks become line ends on the terminal.
    std::string text;
    for (size_t i = 0; i < cp1252.size(); ++i) {
      char c = cp1252[i];
      if (c == '\r') {
        if (i + 1 < cp1252.size() && cp1252[i + 1] == '\n') ++i;
        text += '\n';
      } else {
        text += c;
      }
    }
    std::cerr << "carvina-report: " << Cp1252ToUtf8(text) << "\n";
  }

 private:
  void Print(const std::string& text) {
    ++shown;
    PrintText(text);
  }
};

// The tool writes no error log beside itself: the window's report of an
// unhandled error becomes its message on standard error.
std::filesystem::path NoLogFolder() { return "/nonexistent/carvina-report-writes-no-log"; }

// A city list file holds Windows-1252 text. Bytes that read as UTF-8 with
// letters beyond ASCII are almost surely a list written by another tool:
// its accented names would match no city.
bool LooksLikeUtf8Text(const std::string& bytes) {
  bool nonAscii = false;
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Continuation bytes after a lead byte; 0 for a byte no UTF-8 text holds.
    const size_t n = c >= 0xC2 && c <= 0xDF   ? 1
                     : c >= 0xE0 && c <= 0xEF ? 2
                     : c >= 0xF0 && c <= 0xF4 ? 3
                                              : 0;
    if (n == 0 || i + n >= bytes.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    nonAscii = true;
    i += n + 1;
  }
  return nonAscii;
}

void WarnIfUtf8List(const std::string& path) {
  std::string bytes;
  try {
    if (!ReadFileUpTo(path, TFormPrincipal::kCityListMaxBytes, bytes)) return;
  } catch (const Exception&) {
    return;  // the open dialog's own load reports it
  }
  if (LooksLikeUtf8Text(bytes))
    std::cerr << "carvina-report: warning: " << path
              << " looks like UTF-8; city list files are read as Windows-1252 (as the module "
                 "saves them), so names with accents will match no city\n";
}

// The --pdf path is tried before any work, so that an unwritable one fails
// at once with the system's reason. A file made for the try is removed.
bool CheckWritable(const std::string& path, std::string& reason) {
  const bool existed = std::filesystem::exists(path);
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    reason = std::strerror(errno);
    return false;
  }
  std::fclose(f);
  if (!existed) std::remove(path.c_str());
  return true;
}

// "--pdf -": the PDF is made in a temporary file (the drawing library
// writes a file) and then copied to standard output.
struct TStdoutPdf {
  std::string path;
  explicit TStdoutPdf(bool wanted) {
    if (!wanted) return;
    std::string tmpl = (std::filesystem::temp_directory_path() / "carvina-report-XXXXXX").string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw std::runtime_error(std::string("cannot make a temporary file: ") + std::strerror(errno));
    ::close(fd);
    path = tmpl;
  }
  ~TStdoutPdf() {
    if (!path.empty()) std::remove(path.c_str());
  }
  // False when standard output refused the bytes (a full disk, a closed pipe).
  bool CopyOut() const {
    std::ifstream in(path, std::ios::binary);
    std::cout << in.rdbuf();
    std::cout.flush();
    return in && std::cout.good();
  }
};

int Run(TOptions o) {
  std::string reason;
  const TStdoutPdf toStdout(o.pdf == "-");
  const std::string pdfName = toStdout.path.empty() ? o.pdf : "standard output";
  if (!toStdout.path.empty()) o.pdf = toStdout.path;
  if (!CheckWritable(o.pdf, reason)) {
    std::cerr << "carvina-report: cannot write " << pdfName << ": " << reason << "\n";
    return 1;
  }
  TToolDialogs dialogs;
  SetDialogs(&dialogs);
  SetHostFolderProvider(&NoLogFolder);
  if (!o.settings.empty()) SetSettingsPathForTests(o.settings);
  reporttool::TCapturedReports reports;

  auto* form = new TFormPrincipal();
  // The module's start-up steps; their first failure ends them with the
  // module's own notice.
  try {
    form->StartupSetCaption("Clientes Por Cidade");
    form->StartupDisconnect();
    form->StartupSetDatabaseName(o.database);
    form->StartupSetCredentials(o.user, o.password);
    form->StartupConnect();
    form->StartupOpenCities();
    form->StartupCentrePages();
    form->StartupShowPages();
    form->StartupRestartSalespersonTransaction();
    form->StartupOpenSalespersons();
    form->StartupSelectFirstTab();
    form->StartupShow();
  } catch (const Exception& e) {
    TToolDialogs::PrintText("Módulo iniciando com recursos limitados.");
    TToolDialogs::PrintText("(" + e.Message() + ")");
    delete form;
    SetDialogs(nullptr);
    return 1;
  }
  // Start-up itself may have shown a message (a refused web-server login).
  const bool startupMessages = dialogs.shown > 0;

  if (o.command == "city") {
    if (!o.listFile.empty()) {
      WarnIfUtf8List(o.listFile);
      dialogs.openFile = o.listFile;
      form->FlatSpeedButton6->Click();
      dialogs.openFile.clear();
    } else {
      form->ListBox1->Items().Assign(o.cities);
    }
    if (dialogs.shown == 0) form->FlatSpeedButton2->Click();
  } else if (o.command == "route") {
    form->Grupo1->SelectTab(2);
    if (!o.salesperson.empty()) {
      int32_t code = 0;
      if (!TryStrToInt(o.salesperson, code) ||
          !form->Qry_Vendedores->Locate("CODIGO", TVariant::FromInteger(code))) {
        TToolDialogs::PrintText("Vendedor " + o.salesperson + " não encontrado entre os ativos.");
        delete form;
        SetDialogs(nullptr);
        return 1;
      }
    }
    form->STempo->SetText(o.days);
    form->Button1->Click();
  } else {
    form->Grupo1->SelectTab(1);
    for (const std::string& code : o.codes) {
      form->ECodigo->SelectAll();
      form->ECodigo->TypeText(code);
      form->ECodigo->PressKey(vk::Return);
    }
    form->Button4->Click();
  }

  int status = dialogs.shown > 0 || startupMessages ? 1 : 0;
  if (reports.Any()) {
    const bool noRows = o.command == "list" ? form->CS_Individual->IsEmpty()
                                            : form->Qry_Clientes->IsEmpty();
    try {
      reports.WritePdf(o.pdf);
      if (!toStdout.path.empty() && !toStdout.CopyOut()) {
        std::cerr << "carvina-report: cannot write the PDF to standard output\n";
        status = 1;
      }
      if (!o.png.empty()) reports.WritePngs(o.png);
      if (noRows && status == 0)
        std::cerr << "carvina-report: no customer matched; " << pdfName
                  << " holds the report's empty page\n";
    } catch (const Exception& e) {
      // The system's reason when it still has one; the drawing library's
      // message otherwise.
      if (CheckWritable(o.pdf, reason)) reason = Cp1252ToUtf8(e.Message());
      std::cerr << "carvina-report: cannot write " << pdfName << ": " << reason << "\n";
      status = 1;
    }
  } else {
    status = 1;
  }
  delete form;
  Application().ProcessMessages();
  SetDialogs(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  try {
    bool help = false;
    options = Parse(argc, argv, help);
    if (help) {
      std::cout << kUsage;
      return 0;
    }
  } catch (const TUsageError& e) {
    std::cerr << "carvina-report: " << e.message << " (see carvina-report --help)\n";
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::cerr << "carvina-report: " << e.what() << "\n";
    return 1;
  }
}
