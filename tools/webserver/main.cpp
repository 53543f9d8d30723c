// xir-webserver: the host system's web server for the module's multi-tier
// mode. Runs the statements it is sent on the Firebird databases named in
// the requests, with the credentials of each request.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "tools/webserver/backend_ib.h"
#include "tools/webserver/server.h"

using namespace carvina;

int main(int argc, char** argv) {
  TServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kServerHelp;
      return std::cout.flush() ? 0 : 1;
    }
    if (a == "--version") {
      std::cout << kServerVersion << " (libmicrohttpd " << TXirWebServer::LibraryVersion() << ")\n";
      return std::cout.flush() ? 0 : 1;
    }
  }
  try {
    options = ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EUsageError& e) {
    std::cerr << "xir-webserver: " << e.Message() << "\n" << kServerUsage;
    return 2;
  }

  // SIGTERM and SIGINT are taken by one thread of their own, which stops
  // the server; every other thread has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A closed terminal or a supervisor's reload must not end it; the log
  // is standard error, which has nothing to reopen.
  signal(SIGHUP, SIG_IGN);

  try {
    TIBAttachmentFactory factory(options.LockSeconds, options.ConnectSeconds);
    TXirWebServer server(factory, options, options.Quiet ? nullptr : &std::cerr);
    int port = server.Bind();
    const bool v6 = options.Host.find(':') != std::string::npos;
    std::printf("xir-webserver: listening on %s%s%s:%d%s\n", v6 ? "[" : "", options.Host.c_str(),
                v6 ? "]" : "", port, options.TlsCertPem.empty() ? "" : " (https)");
    std::fflush(stdout);

    std::thread signals([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      server.Stop();
    });
    server.Run();
    // Run also ends when listening fails; the signal thread must then be
    // woken to finish.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    std::fprintf(stderr, "xir-webserver: stopped\n");
  } catch (const Exception& e) {
    std::cerr << "xir-webserver: " << e.Message() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "xir-webserver: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
