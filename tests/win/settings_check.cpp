// The Windows half of the settings file, the error log, the saved files and
// the client search, from the DLL's own code (the reader, the log writer
// and the file functions it links), under Wine: the settings file in every
// encoding it may have, the log not written through a link, a replaced
// file keeping its attributes, a client lacking a function passed over.
#include <windows.h>

#include <string>

#include "platform/ib/fb_api.h"
#include "platform/sys/cp1252.h"
#include "platform/sys/error_log.h"
#include "platform/sys/files.h"
#include "platform/sys/ini.h"
#include "tests/sys/ini_forms.h"
#include "tests/win/check.h"

using carvina::wincheck::Check;

namespace {

std::wstring gFolder;

std::wstring MakeFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring dir = std::wstring(base) + L"carvina-settings-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"\\";
}

std::string Path(const std::wstring& name) { return carvina::Utf16ToCp1252(gFolder + name); }

bool WriteBytes(const std::wstring& name, const std::string& bytes) {
  HANDLE h = CreateFileW((gFolder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD k = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &k, nullptr) && k == bytes.size();
  CloseHandle(h);
  return ok;
}

std::string ReadBytes(const std::wstring& name) {
  try {
    return carvina::ReadFile(Path(name));
  } catch (...) {
    return "<unreadable>";
  }
}

std::filesystem::path LogFolder() { return std::filesystem::path(gFolder); }

void IniForms() {
  for (const carvina::initest::TForm& form : carvina::initest::Forms()) {
    if (!WriteBytes(L"XIR.ini", form.encode(carvina::initest::FormsText()))) {
      Check(false, std::string("settings file in ") + form.name, "cannot write it");
      continue;
    }
    carvina::TMemIniFile once(Path(L"XIR.ini"));
    carvina::TIniFile each(Path(L"XIR.ini"));
    std::string wrong;
    for (const carvina::initest::TExpected& e : carvina::initest::FormsExpected()) {
      const std::string a = once.ReadString("General", e.key, "<none>");
      const std::string b = each.ReadString("GENERAL", e.key, "<none>");
      if (a != e.value || b != e.value) wrong += std::string(e.key) + "=" + a.substr(0, 40) + "; ";
    }
    if (!once.ReadBool("general", "WebServerActive", false)) wrong += "not active; ";
    Check(wrong.empty(), std::string("settings file in ") + form.name + " reads as the Windows-1252 file", wrong);
  }
  // Larger than a settings file can be: read as empty.
  std::string big = "[General]\r\nWebServerActive=1\r\n";
  big.resize(carvina::kIniMaxBytes + 1, ' ');
  WriteBytes(L"XIR.ini", big);
  Check(!carvina::TMemIniFile(Path(L"XIR.ini")).ReadBool("General", "WebServerActive", false),
        "a settings file over 64 KiB reads as empty");
  DeleteFileW((gFolder + L"XIR.ini").c_str());
}

void ErrorLogThroughALink() {
  carvina::SetHostFolderProvider(&LogFolder);
  WriteBytes(L"outro.txt", "intacto");
  const std::wstring log = gFolder + L"XIRError.log";
  // Wine 8 answers the call without making a link: the case runs where
  // links are made (Windows).
  if (!CreateSymbolicLinkW(log.c_str(), (gFolder + L"outro.txt").c_str(), 0) ||
      GetFileAttributesW(log.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::printf("# no symbolic link was made here: the log's link case is not run\n");
  } else {
    carvina::WriteErrorLog("m", "E", "C", "F");
    // The file it names is untouched, and the link still names it.
    Check(ReadBytes(L"outro.txt") == "intacto" && ReadBytes(L"XIRError.log") == "intacto",
          "the error log is not written through a symbolic link in its place",
          ReadBytes(L"outro.txt") + " / " + ReadBytes(L"XIRError.log").substr(0, 60));
    DeleteFileW(log.c_str());
  }
  // The ordinary log still works.
  carvina::WriteErrorLog("depois", "EDatabaseError", "C", "F");
  const std::string text = ReadBytes(L"XIRError.log");
  Check(text.rfind(std::string(62, '=') + "\r\n\r\nDATA/HORA", 0) == 0 &&
            text.find("Descrição............: depois\r\n") != std::string::npos,
        "an error log of its own is written as usual", text.substr(0, 80));
  DeleteFileW(log.c_str());
  DeleteFileW((gFolder + L"outro.txt").c_str());
}

void SaveKeepsAttributes() {
  const std::wstring list = gFolder + L"cidades.txt";
  carvina::WriteFileAtomic(Path(L"cidades.txt"), "SP/SAO PAULO\r\n");
  SetFileAttributesW(list.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  const DWORD before = GetFileAttributesW(list.c_str());
  try {
    carvina::WriteFileAtomic(Path(L"cidades.txt"), "RJ/RIO DE JANEIRO\r\n");
  } catch (const carvina::Exception& e) {
    Check(false, "a list saved over a hidden file", e.Message());
    return;
  }
  const DWORD after = GetFileAttributesW(list.c_str());
  Check(ReadBytes(L"cidades.txt") == "RJ/RIO DE JANEIRO\r\n", "a list saved over an existing file replaces it");
  Check((before & FILE_ATTRIBUTE_HIDDEN) && after != INVALID_FILE_ATTRIBUTES && (after & FILE_ATTRIBUTE_HIDDEN),
        "the replaced file keeps its attributes (hidden)",
        "before " + std::to_string(before) + ", after " + std::to_string(after));
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW((gFolder + L"cidades.txt.tmp*").c_str(), &fd);
  Check(f == INVALID_HANDLE_VALUE, "no temporary file is left behind");
  if (f != INVALID_HANDLE_VALUE) FindClose(f);
  SetFileAttributesW(list.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(list.c_str());
}

// A 64-bit DLL (its path in CARVINA_X64_DLL) and a damaged one, each as
// the client: neither loads into a 32-bit program, and the error says so.
void ClientsThatCannotLoad() {
  wchar_t x64[MAX_PATH] = L"";
  if (!GetEnvironmentVariableW(L"CARVINA_X64_DLL", x64, MAX_PATH)) {
    std::printf("# CARVINA_X64_DLL not set: the 64-bit client case is not run\n");
    return;
  }
  CreateDirectoryW((gFolder + L"x64").c_str(), nullptr);
  CreateDirectoryW((gFolder + L"danificada").c_str(), nullptr);
  const bool copied = CopyFileW(x64, (gFolder + L"x64\\fbclient.dll").c_str(), FALSE);
  const bool written = WriteBytes(L"danificada\\fbclient.dll", "MZ" + std::string(300, '\x90'));
  if (!copied || !written) {
    Check(false, "a 64-bit and a damaged client are put in place", carvina::Utf16ToCp1252(x64));
    return;
  }
  const std::string a = Path(L"x64\\fbclient.dll"), b = Path(L"danificada\\fbclient.dll");
  try {
    carvina::LoadFbClientFrom({a, b});
    Check(false, "a 64-bit or damaged client is refused, and the error says which", "one was taken");
  } catch (const carvina::Exception& e) {
    const std::string& m = e.Message();
    std::printf("# %s\n", carvina::Cp1252ToUtf8(m).c_str());
    const std::string why = ": não é de 32 bits ou está danificada";
    const size_t at = m.find(a + why), bt = m.find(b + why);
    Check(at != std::string::npos && bt != std::string::npos && m.find("(código 193)", at) < bt,
          "a 64-bit or damaged client is refused, and the error says which", m);
  }
  DeleteFileW((gFolder + L"x64\\fbclient.dll").c_str());
  DeleteFileW((gFolder + L"danificada\\fbclient.dll").c_str());
  RemoveDirectoryW((gFolder + L"x64").c_str());
  RemoveDirectoryW((gFolder + L"danificada").c_str());
}

void ClientSearch() {
  try {
    carvina::LoadFbClientFrom({"kernel32.dll", "nao-existe.dll"});
    Check(false, "a client library lacking a function is passed over", "kernel32.dll was taken");
  } catch (const carvina::Exception& e) {
    const std::string& m = e.Message();
    Check(m.find("kernel32.dll: não tem a função isc_attach_database.") != std::string::npos &&
              m.find("nao-existe.dll: ") != std::string::npos && m.find("(código 126)") != std::string::npos,
          "a client library lacking a function is passed over, and the error says why for each", m);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // "--block short|long": one block into XIRError.log beside the program,
  // for the run that limits the file's size from outside (a disk that
  // takes only part of the block): it checks the log afterwards.
  if (argc == 3 && std::string(argv[1]) == "--block") {
    const bool isLong = std::string(argv[2]) == "long";
    carvina::WriteErrorLog(isLong ? std::string(2000, 'm') : "curto", "EDatabaseError", "Limite", "F");
    return 0;
  }
  gFolder = MakeFolder();
  IniForms();
  ErrorLogThroughALink();
  SaveKeepsAttributes();
  ClientSearch();
  ClientsThatCannotLoad();
  RemoveDirectoryW(gFolder.c_str());
  return carvina::wincheck::Summary();
}
