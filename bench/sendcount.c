/*
 * Preloaded into the benchmarks and the programs they start: counts the
 * calls that hand bytes to a socket (send, sendto, sendmsg), the client
 * library's requests to the server. A benchmark reads its own count with
 * carvina_sendcount(); a program writes its count at exit to the file
 * named by CARVINA_SENDCOUNT_OUT, when that is set. It also counts the
 * connects (carvina_connectcount()): how many attachments a fetch opened,
 * so that a benchmark can set its floor to the module's own blob readers.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

static atomic_long sends, connects;

long carvina_sendcount(void) { return atomic_load(&sends); }
long carvina_connectcount(void) { return atomic_load(&connects); }

int connect(int fd, const struct sockaddr* to, socklen_t tolen) {
  static int (*real)(int, const struct sockaddr*, socklen_t);
  if (!real) real = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
  if (to && (to->sa_family == AF_INET || to->sa_family == AF_INET6)) atomic_fetch_add(&connects, 1);
  return real(fd, to, tolen);
}

ssize_t send(int fd, const void* buf, size_t len, int flags) {
  static ssize_t (*real)(int, const void*, size_t, int);
  if (!real) real = (ssize_t(*)(int, const void*, size_t, int))dlsym(RTLD_NEXT, "send");
  atomic_fetch_add(&sends, 1);
  return real(fd, buf, len, flags);
}

ssize_t sendto(int fd, const void* buf, size_t len, int flags, const struct sockaddr* to, socklen_t tolen) {
  static ssize_t (*real)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "sendto");
  atomic_fetch_add(&sends, 1);
  return real(fd, buf, len, flags, to, tolen);
}

ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
  static ssize_t (*real)(int, const struct msghdr*, int);
  if (!real) real = (ssize_t(*)(int, const struct msghdr*, int))dlsym(RTLD_NEXT, "sendmsg");
  atomic_fetch_add(&sends, 1);
  return real(fd, msg, flags);
}

__attribute__((destructor)) static void carvina_sendcount_report(void) {
  const char* out = getenv("CARVINA_SENDCOUNT_OUT");
  if (!out || !*out) return;
  FILE* f = fopen(out, "w");
  if (!f) return;
  fprintf(f, "%ld\n", carvina_sendcount());
  fclose(f);
}
