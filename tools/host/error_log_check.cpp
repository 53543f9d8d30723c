// error-log-check.exe: the Windows half of the error log, run under Wine by
// the end-to-end tests: the log lands beside the running executable (a
// folder whose name need not be ASCII), in Windows-1252 with CR LF, the date
// and time in the regional formats of Windows.
// Prints "ok - ..." lines and "N passed, M failed"; exits 1 on a failure.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "module/error_log.h"
#include "platform/sys/datetime.h"

namespace {

int gPassed = 0, gFailed = 0;

void Check(bool ok, const char* name, const std::string& detail = "") {
  ok ? ++gPassed : ++gFailed;
  std::printf("%s - %s%s%s\n", ok ? "ok" : "not ok", name, ok || detail.empty() ? "" : ": ",
              ok ? "" : detail.c_str());
  std::fflush(stdout);
}

std::wstring ExeFolder() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::string Read(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Printable form of a byte string for a failure message.
std::string Shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[8];
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c < 32 || c > 126) std::snprintf(buf, sizeof buf, "\\x%02X", c), out += buf;
    else out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

int main() {
  using namespace carvina;
  std::wstring log = ExeFolder() + L"XIRError.log";
  DeleteFileW(log.c_str());

  std::string t0 = DateTimeToStr(Now());
  WriteErrorLog("Falha na conexão\r\ncom o servidor", "EIBInterBaseError", "Clientes Por Cidade",
                "Edit1");
  std::string t1 = DateTimeToStr(Now());
  WriteErrorLog("100% %s", "EConvertError", "Clientes Por Cidade", "");
  std::string t2 = DateTimeToStr(Now());

  std::string text = Read(log);
  Check(!text.empty(), "the log is written beside the executable");

  // The DATA/HORA values, checked and replaced, leave a fixed text.
  const std::string label = "DATA/HORA............: ";
  std::string candidates[2][2] = {{t0, t1}, {t1, t2}};
  size_t pos = 0;
  bool timesOk = true;
  std::string times;
  for (auto& c : candidates) {
    pos = text.find(label, pos);
    if (pos == std::string::npos) {
      timesOk = false;
      break;
    }
    size_t start = pos + label.size(), end = text.find("\r\n", start);
    std::string value = text.substr(start, end - start);
    times += value + "; ";
    timesOk = timesOk && (value == c[0] || value == c[1]) && !value.empty();
    text.replace(start, end - start, "*");
    pos = start;
  }
  Check(timesOk, "DATA/HORA is the regional date and time", times + "expected e.g. " + t0);

  std::string expected = std::string(62, '=') + "\r\n\r\n" +
                         "DATA/HORA............: *\r\n"
                         "Tipo de Erro.........: EIBInterBaseError\r\n"
                         "Descrição............: Falha na conexão\r\ncom o servidor\r\n"
                         "Objeto com foco......: Edit1\r\n"
                         "Módulo...............: Clientes Por Cidade\r\n"
                         "\r\n" +
                         "\r\n" + std::string(62, '-') + "\r\n\r\n" +
                         "DATA/HORA............: *\r\n"
                         "Tipo de Erro.........: EConvertError\r\n"
                         "Descrição............: 100% %s\r\n"
                         "Objeto com foco......: \r\n"
                         "Módulo...............: Clientes Por Cidade\r\n"
                         "\r\n";
  Check(text == expected, "two blocks, Windows-1252, CR LF", Shown(text));

  DeleteFileW(log.c_str());
  std::printf("%d passed, %d failed\n", gPassed, gFailed);
  return gFailed ? 1 : 0;
}
