// error-log-check.exe: the Windows half of the error log, run under Wine by
// the end-to-end tests: the log lands beside the running executable (a
// folder whose name need not be ASCII), in Windows-1252 with CR LF, the date
// and time in the regional formats of Windows; and several processes of this
// program writing long blocks at once lose and tear none of them.
// Prints "ok - ..." lines and "N passed, M failed"; exits 1 on a failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/sys/error_log.h"
#include "platform/sys/datetime.h"
#include "tests/win/check.h"

namespace {

using carvina::wincheck::Check;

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

constexpr int kWriters = 6;
constexpr int kBlocks = 25;
const wchar_t* const kGoEvent = L"CarvinaErrorLogCheckGo";

// Far longer than any buffer, so that a block written in pieces shows.
std::string Filler() { return std::string(20000, 'x'); }

// One writer process: waits for the start signal, then logs its blocks.
int Writer(int id) {
  HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, kGoEvent);
  if (go) {
    WaitForSingleObject(go, 30000);
    CloseHandle(go);
  }
  for (int b = 0; b < kBlocks; ++b) {
    const std::string tag = "P" + std::to_string(id) + "B" + std::to_string(b);
    carvina::WriteErrorLog(tag + ":" + Filler(), "EDatabaseError", "Caption " + tag, "Edit" + tag);
  }
  return 0;
}

// Several writers at once on no log at all: one start, every block whole,
// each exactly once.
void ConcurrentWriters(const std::wstring& log) {
  DeleteFileW(log.c_str());
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, kGoEvent);
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::vector<HANDLE> children;
  for (int i = 0; i < kWriters; ++i) {
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --writer " + std::to_wstring(i);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      children.push_back(pi.hProcess);
    }
  }
  Check(static_cast<int>(children.size()) == kWriters, "the writer processes start");
  Sleep(500);  // let them all reach the start signal
  SetEvent(go);
  bool allDone = true;
  for (HANDLE h : children) {
    allDone = WaitForSingleObject(h, 120000) == WAIT_OBJECT_0 && allDone;
    CloseHandle(h);
  }
  CloseHandle(go);
  Check(allDone, "the writers end");

  const std::string text = Read(log);
  const std::string start = std::string(62, '=') + "\r\n\r\n";
  const std::string separator = "\r\n" + std::string(62, '-') + "\r\n\r\n";
  const std::string label = "Descrição............: ";
  Check(text.compare(0, start.size(), start) == 0, "concurrent writers: the log starts once",
        Shown(text.substr(0, 80)));
  std::map<std::string, int> seen;
  std::string bad;
  size_t pos = start.size();
  while (pos < text.size() && bad.empty()) {
    size_t end = text.find(separator, pos);
    if (end == std::string::npos) end = text.size();
    const std::string block = text.substr(pos, end - pos);
    pos = end == text.size() ? end : end + separator.size();
    const size_t at = block.find(label);
    if (at == std::string::npos || block.rfind("DATA/HORA............: ", 0) != 0) {
      bad = Shown(block.substr(0, 120));
      break;
    }
    const size_t idStart = at + label.size();
    const std::string tag = block.substr(idStart, block.find(':', idStart) - idStart);
    const std::string expected = "Tipo de Erro.........: EDatabaseError\r\n" + label + tag + ":" +
                                 Filler() + "\r\nObjeto com foco......: Edit" + tag +
                                 "\r\nMódulo...............: Caption " + tag + "\r\n\r\n";
    if (block.size() < expected.size() ||
        block.compare(block.size() - expected.size(), expected.size(), expected) != 0 ||
        block.find(std::string(62, '=')) != std::string::npos)
      bad = tag + " torn (" + std::to_string(block.size()) + " bytes, expected " +
            std::to_string(expected.size()) + "+): ..." +
            Shown(block.substr(block.size() > 160 ? block.size() - 160 : 0));
    ++seen[tag];
  }
  int once = 0;
  for (const auto& entry : seen) once += entry.second == 1;
  Check(bad.empty(), "concurrent writers: every block whole", bad);
  Check(once == kWriters * kBlocks && static_cast<int>(seen.size()) == kWriters * kBlocks,
        "concurrent writers: every block exactly once",
        std::to_string(seen.size()) + " blocks, " + std::to_string(once) + " once");
  DeleteFileW(log.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace carvina;
  if (argc == 3 && std::string(argv[1]) == "--writer") return Writer(std::atoi(argv[2]));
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
  ConcurrentWriters(log);
  return carvina::wincheck::Summary();
}
