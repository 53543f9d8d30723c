// The module's HTTP client on its Windows backend (WinHTTP), against the
// peers of tests/e2e/http_peers.py: silent, cutting, trickling, endless,
// proxying and TLS servers on loopback. Short time-outs go through the
// client's own settings; each case runs in a child process of its own, so
// that a hang shows up as that case's failure instead of stopping the rest.
//
//   http-check.exe PORTS-FILE PROXY-LOG          every case
//   http-check.exe --case NAME PORTS-FILE PROXY-LOG
//   http-check.exe --install-ca FILE.der         into the machine's Root store
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/XIRAppDataSet.h"
#include "platform/net/http_client.h"
#include "platform/sys/cp1252.h"
#include "platform/sys/errors.h"
#include "platform/ui/dialogs.h"
#include "tests/win/check.h"

using carvina::EIdException;
using carvina::Exception;
using carvina::TIdHTTP;
using carvina::wincheck::Check;

namespace {

std::map<std::string, int> g_ports;
std::string g_proxyLog;

std::string Addr(const std::string& peer) { return "127.0.0.1:" + std::to_string(g_ports[peer]); }
std::string Url(const std::string& peer) { return "http://" + Addr(peer) + "/xir/ixirwebserver.dll/sql"; }
// By name: the test certificates are for localhost (Wine matches no address
// against a certificate's IP entries).
std::string SecureUrl(const std::string& peer) {
  return "https://localhost:" + std::to_string(g_ports[peer]) + "/xir/ixirwebserver.dll/sql";
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// What a post ended in: the reply, or the error's class and message.
struct TOutcome {
  bool raised = false;
  std::string className, message, reply;
  double seconds = 0;
};

TOutcome PostWith(TIdHTTP& http, const std::string& url, const std::vector<std::string>& lines) {
  TOutcome o;
  auto start = std::chrono::steady_clock::now();
  try {
    o.reply = http.Post(url, lines);
  } catch (const Exception& e) {
    o.raised = true;
    o.className = e.ClassName();
    o.message = e.Message();
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return o;
}

std::string Describe(const TOutcome& o) {
  return o.raised ? o.className + ": " + o.message : "reply of " + std::to_string(o.reply.size()) + " bytes";
}

// The post fails with EIdException whose message begins with prefix, and
// with more than the prefix when a description must follow.
bool ExpectFailure(const std::string& name, const TOutcome& o, const std::string& prefix,
                   double withinSeconds = 60) {
  bool ok = o.raised && o.className == "EIdException" && StartsWith(o.message, prefix) &&
            o.seconds < withinSeconds;
  return Check(ok, name, Describe(o) + " after " + std::to_string(o.seconds) + " s");
}

// A client whose waits are short: the product's are minutes long.
void Short(TIdHTTP& http) {
  http.SetConnectTimeout(5000);
  http.SetReadTimeout(1500);
  http.SetReplyTimeout(20000);
}

const std::string kTimedOut = "Tempo esgotado na comunicação com ";

using TCase = std::function<void()>;

// The boxes the dataset would show, instead of showing them.
class TSeenBoxes : public carvina::TUiDialogs {
 public:
  TSeenBoxes() : previous_(carvina::SetDialogs(this)) {}
  ~TSeenBoxes() override { carvina::SetDialogs(previous_); }
  void Notice(const std::string& text) override { Texts.push_back(text); }
  carvina::TDialogResult Confirm(const std::string& text) override {
    Texts.push_back(text);
    return carvina::TDialogResult::No;
  }
  void Error(const std::string& text) override { Texts.push_back(text); }
  void RawError(const std::string& text) override { Texts.push_back(text); }
  carvina::TDialogResult ConfirmDelete() override { return carvina::TDialogResult::Cancel; }
  bool InputBox(const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool OpenFile(std::string&) override { return false; }
  bool SaveFile(std::string&) override { return false; }
  std::vector<std::string> Texts;

 private:
  carvina::TUiDialogs* previous_;
};

// A statement through the module's dataset to a peer.
struct TStatement {
  TOutcome outcome;
  std::vector<std::string> boxes;
  bool open = false;
  int rows = 0;
};

TStatement RunStatement(const std::string& peer, bool compressed) {
  TSeenBoxes boxes;
  carvina::TXIRAppDataSet ds;
  ds.SetURL("http://" + Addr(peer) + "/xir");
  ds.SetWebServer("ixirwebserver.dll");
  ds.SetCompressed(compressed);
  Short(ds.IdHTTP());
  TStatement st;
  try {
    ds.SendSQL("select codigo from t", false);
  } catch (const Exception& e) {
    st.outcome.raised = true;
    st.outcome.className = e.ClassName();
    st.outcome.message = e.Message();
  }
  st.boxes = boxes.Texts;
  st.open = ds.Active();
  st.rows = st.open ? ds.RecordCount() : 0;
  return st;
}

std::map<std::string, TCase> Cases() {
  std::map<std::string, TCase> c;

  // Every wait of a request is bounded, whatever the phase.
  struct TStall {
    const char* peer;
    const char* phase;
    size_t body;
  };
  for (TStall s : {TStall{"silent", "waiting for the reply's head", 0},
                   TStall{"deaf", "sending the body", size_t{32} << 20},
                   TStall{"half_head", "reading the reply's head", 0},
                   TStall{"stall_body", "reading the body", 0}}) {
    c[std::string("stall-") + s.peer] = [s] {
      TIdHTTP http;
      Short(http);
      TOutcome o = PostWith(http, Url(s.peer), {"q=" + std::string(s.body, 'x')});
      ExpectFailure(std::string("a server that stops ") + s.phase + " ends the request with the time-out",
                    o, kTimedOut + Addr(s.peer), 15);
    };
  }

  c["trickle"] = [] {
    TIdHTTP http;
    Short(http);
    http.SetReplyTimeout(4000);
    TOutcome o = PostWith(http, Url("trickle"), {"q=1"});
    ExpectFailure("a reply trickling a few bytes at a time ends at the whole request's time-out", o,
                  kTimedOut + Addr("trickle") + ": a resposta não terminou em 4 s", 20);
  };

  c["endless"] = [] {
    TIdHTTP http;
    Short(http);
    http.SetMaxReplyBytes(size_t{4} << 20);
    TOutcome o = PostWith(http, Url("endless"), {"q=1"});
    ExpectFailure("a reply that never ends stops at the size limit", o,
                  "A resposta de " + Addr("endless") + " passa do limite de 4 MiB", 20);
  };

  c["default-limits"] = [] {
    TIdHTTP http;
    Check(http.ConnectTimeout() == 30000 && http.ReadTimeout() == 120000 &&
              http.ReplyTimeout() == 600000 && http.MaxReplyBytes() == (size_t{128} << 20),
          "the module's defaults: connect 30 s, 120 s without data, 10 min a request, 128 MiB a reply");
  };

  // Through the module's dataset: WinHTTP takes a chunked reply cut before
  // its last chunk for a whole one; the dataset, whose data then does not
  // read to its end, reports the cut as the Linux client does.
  struct TCut {
    const char* peer;
    bool compressed;
  };
  for (TCut t : {TCut{"chunk_cut", false}, TCut{"chunk_cut_z", true}}) {
    c[t.peer] = [t] {
      TStatement st = RunStatement(t.peer, t.compressed);
      Check(st.outcome.raised && st.outcome.className == "EIdException" &&
                st.outcome.message == "A conexão com " + Addr(t.peer) + " foi encerrada antes do fim da resposta" &&
                st.boxes.empty() && !st.open,
            std::string("a chunked reply cut before its last chunk is a broken connection") +
                (t.compressed ? " (compressed)" : ""),
            Describe(st.outcome) + ", " + std::to_string(st.boxes.size()) + " boxes");
    };
  }
  c["chunked_ok"] = [] {
    for (bool compressed : {false}) {
      TStatement st = RunStatement("chunked_ok", compressed);
      Check(!st.outcome.raised && st.boxes.empty() && st.open && st.rows == 2,
            "a whole chunked reply loads its rows", Describe(st.outcome) + ", rows " + std::to_string(st.rows) +
                (st.boxes.empty() ? "" : ", box: " + st.boxes[0]));
    }
  };
  c["chunked_bad"] = [] {
    TStatement st = RunStatement("chunked_bad", false);
    Check(!st.outcome.raised && st.boxes.size() == 1 && st.boxes[0].compare(0, 15, "Pacote de dados") == 0 && !st.open,
          "a whole chunked reply that is no packet shows the load's message",
          Describe(st.outcome) + (st.boxes.empty() ? "" : ", box: " + st.boxes[0]));
  };
  c["big_error"] = [] {
    TStatement st = RunStatement("big_error", false);
    const std::string& box = st.boxes.empty() ? std::string() : st.boxes[0];
    Check(!st.outcome.raised && st.boxes.size() == 1 && box.size() <= 4097 && box.size() > 4000 &&
              box.compare(0, 10, "Erro Erro ") == 0 && box.back() == '\x85',
          "an error page of 2 MB shows a few KB of its message, ending in \"…\"",
          Describe(st.outcome) + ", box of " + std::to_string(box.size()) + " bytes");
  };

  for (const char* peer : {"length_cut"}) {
    c[peer] = [peer] {
      TIdHTTP http;
      Short(http);
      TOutcome o = PostWith(http, Url(peer), {"q=1"});
      ExpectFailure(std::string("a reply cut short (") + peer + ") is a broken connection", o,
                    "A conexão com " + Addr(peer) + " foi encerrada antes do fim da resposta");
    };
  }

  c["ok"] = [] {
    TIdHTTP http;
    Short(http);
    TOutcome first = PostWith(http, Url("ok"), {"q=1"});
    TOutcome second = PostWith(http, Url("ok"), {"q=2"});
    Check(!first.raised && first.reply == "linhas" && !second.raised && second.reply == "linhas",
          "a plain server answers two requests in a row", Describe(first) + "; " + Describe(second));
  };

  // WinHTTP keeps the connection for the client's next statement.
  c["keepalive"] = [] {
    TIdHTTP http;
    Short(http);
    bool ok = true;
    for (int i = 0; i < 3; ++i) ok = PostWith(http, Url("keepalive"), {"q=" + std::to_string(i)}).reply == "linhas" && ok;
    std::string log = g_proxyLog.substr(0, g_proxyLog.find_last_of("\\/") + 1) + "connections.log";
    std::ifstream in(log);
    int connections = 0;
    std::string line;
    while (std::getline(in, line)) connections += !line.empty();
    Check(ok && connections == 1, "three statements of one client go over one connection",
          std::to_string(connections) + " connections");
  };

  // A kept connection that the server has closed meanwhile is not reused:
  // the next statement goes out on a new one.
  c["keepalive_short"] = [] {
    TIdHTTP http;
    Short(http);
    std::string outcomes;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
      if (i) Sleep(2500);
      TOutcome o = PostWith(http, Url("keepalive_short"), {"q=" + std::to_string(i)});
      ok = !o.raised && o.reply == "linhas" && ok;
      outcomes += Describe(o) + "; ";
    }
    Check(ok, "a statement after the server closed the kept connection goes out on a new one", outcomes);
  };

  // Failures the system describes with no text of its own under Wine.
  c["refused"] = [] {
    // A port nothing listens on: bound by the system's choice, then freed.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);
    const std::string addr = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    TIdHTTP http;
    Short(http);
    TOutcome o = PostWith(http, "http://" + addr + "/sql", {"q=1"});
    ExpectFailure("a refused connection says so in words", o,
                  "Não foi possível conectar a " + addr + ": o servidor recusou a conexão ou não está no ar");
  };
  // A reply that is no HTTP, a connection reset: a broken connection, said
  // in words of ours.
  for (const char* peer : {"garbage", "reset"}) {
    c[peer] = [peer] {
      TIdHTTP http;
      Short(http);
      TOutcome o = PostWith(http, Url(peer), {"q=1"});
      const std::string prefix = "A conexão com " + Addr(peer) + " foi encerrada antes do fim da resposta: ";
      Check(o.raised && StartsWith(o.message, prefix) && o.message.compare(prefix.size(), 7, "(código") != 0,
            std::string("a peer that ") + (*peer == 'g' ? "answers no HTTP" : "resets the connection") +
                " breaks the connection, said in words",
            Describe(o));
    };
  }
  c["unresolved"] = [] {
    TIdHTTP http;
    Short(http);
    TOutcome o = PostWith(http, "http://servidor-que-nao-existe.invalid/sql", {"q=1"});
    ExpectFailure("a name that does not resolve says so in words", o,
                  "Não foi possível encontrar o servidor servidor-que-nao-existe.invalid: o nome não foi encontrado");
  };

  // Through a forward proxy the request names the server in full.
  c["proxy"] = [] {
    TIdHTTP http;
    Short(http);
    http.ProxyParams().ProxyServer = "localhost";
    http.ProxyParams().ProxyPort = g_ports["proxy"];
    http.ProxyParams().BasicAuthentication = true;
    http.ProxyParams().ProxyUsername = "vendas";
    http.ProxyParams().ProxyPassword = "s3nh@é";
    TOutcome o = PostWith(http, Url("ok"), {"z=false", "q=select 1"});
    Check(!o.raised && o.reply == "linhas", "a request through a forward proxy reaches the server",
          Describe(o));
    std::ifstream log(g_proxyLog);
    std::string line, last;
    while (std::getline(log, line))
      if (!line.empty()) last = line;
    const std::string wantLine = "\"line\": \"POST " + Url("ok") + " HTTP/1.1\"";
    Check(last.find(wantLine) != std::string::npos,
          "the proxy is sent the absolute address", last);
    // "vendas:s3nh@é", the é as its 1252 byte.
    Check(last.find("\"auth\": \"Basic dmVuZGFzOnMzbmhA6Q==\"") != std::string::npos,
          "the proxy gets the basic credentials", last);
    Check(last.find("\"body\": \"z=false&q=select+1&\"") != std::string::npos,
          "the form body goes through the proxy as it is", last);
  };

  // https through the proxy: a tunnel to the server, whose certificate is
  // checked as on a straight way.
  c["tls_proxy"] = [] {
    if (!g_ports.count("tls_good")) return;
    TIdHTTP http;
    Short(http);
    http.ProxyParams().ProxyServer = "127.0.0.1";
    http.ProxyParams().ProxyPort = g_ports["proxy"];
    TOutcome o = PostWith(http, SecureUrl("tls_good"), {"q=1"});
    Check(!o.raised && o.reply == "linhas", "https through a forward proxy reaches the server", Describe(o));
    std::ifstream log(g_proxyLog);
    std::string line, last;
    while (std::getline(log, line))
      if (!line.empty()) last = line;
    Check(last.find("\"line\": \"CONNECT localhost:" + std::to_string(g_ports["tls_good"]) + " HTTP/1.1\"") !=
              std::string::npos,
          "the proxy is asked for a tunnel to the server", last);
  };

  // https: the test CA is in the machine's Root store.
  struct TTls {
    const char* peer;
    const char* what;
    const char* message;  // empty: reached
  };
  for (TTls t : {TTls{"tls_good", "a certificate of a trusted CA", ""},
                 TTls{"tls_unknown", "a certificate of an unknown CA",
                      "o certificado do servidor não vem de uma autoridade confiável"},
                 TTls{"tls_wronghost", "a certificate for another host name",
                      "o certificado do servidor é de outro nome"},
                 TTls{"tls_expired", "an expired certificate", "o certificado do servidor está vencido ou ainda não vale"}}) {
    c[t.peer] = [t] {
      TIdHTTP http;
      Short(http);
      TOutcome o = PostWith(http, SecureUrl(t.peer), {"q=1"});
      if (!*t.message) {
        Check(!o.raised && o.reply == "linhas", std::string("https with ") + t.what + " is reached",
              Describe(o));
      } else {
        ExpectFailure(std::string("https with ") + t.what + " is refused, saying why", o,
                      "Falha na conexão segura com localhost:" + std::to_string(g_ports[t.peer]) + ": " +
                          t.message);
      }
    };
  }
  return c;
}

bool ReadPorts(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) g_ports[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
  }
  return !g_ports.empty();
}

int InstallCa(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  bool ok = store && !der.empty() &&
            CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(der.data()),
                                             static_cast<DWORD>(der.size()),
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (store) CertCloseStore(store, 0);
  Check(ok, "the test CA goes into the machine's trusted root store",
        "error " + std::to_string(GetLastError()));
  return carvina::wincheck::Summary();
}

// Runs one case in a child; a child that does not end in time is a hang.
// False when the case failed.
bool RunChild(const std::string& self, const std::string& name, const std::string& ports) {
  std::string cmd = "\"" + self + "\" --case " + name + " \"" + ports + "\" \"" + g_proxyLog + "\"";
  std::wstring wcmd = carvina::Cp1252ToUtf16(cmd);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, &wcmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    return Check(false, name + " starts", "error " + std::to_string(GetLastError()));
  }
  DWORD code = 1;
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, 2);
    Check(false, name + " ends", "still waiting after 60 s: the request hangs");
  } else {
    GetExitCodeProcess(pi.hProcess, &code);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--install-ca") return InstallCa(args[1]);
  std::string only;
  if (args.size() == 4 && args[0] == "--case") {
    only = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2 || !ReadPorts(args[0])) {
    std::fprintf(stderr, "usage: http-check.exe [--case NAME] PORTS-FILE PROXY-LOG\n");
    return 2;
  }
  g_proxyLog = args[1];
  auto cases = Cases();
  if (!only.empty()) {
    auto it = cases.find(only);
    if (it == cases.end()) return 2;
    it->second();
    return carvina::wincheck::Failed() ? 1 : 0;
  }
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  bool allOk = true;
  for (const auto& [name, run] : cases) {
    (void)run;
    // TLS cases only where the run made TLS peers.
    if (StartsWith(name, "tls_") && !g_ports.count(name)) continue;
    allOk = RunChild(self, name, args[0]) && allOk;
  }
  return allOk ? 0 : 1;
}
