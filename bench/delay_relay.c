/*
 * A delaying TCP relay for the latency benchmarks: the machine may have no
 * netem, so the delay is made here. Every byte read from one side is
 * written to the other half the round trip later, in both directions.
 *
 *   carvina-delay-relay RTT_US HOST:PORT...  one listener on 127.0.0.1 for
 *       each target, its port printed on a line of its own in the order
 *       given, then "ready"; each connection to it is relayed to its target
 *   carvina-delay-relay --echo ADDRESS      an echo server (for the round
 *       trip's measure), its port printed, then "ready"
 *
 * Runs until killed. One thread per direction of each connection: it waits
 * (ppoll, to the microsecond) for bytes or for the due time of the oldest
 * bytes it holds, whichever comes first.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static long long halfDelayNs;

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int parse_address(const char* text, struct sockaddr_in* a) {
  char host[64];
  const char* colon = strrchr(text, ':');
  if (!colon || (size_t)(colon - text) >= sizeof host) return -1;
  memcpy(host, text, (size_t)(colon - text));
  host[colon - text] = 0;
  memset(a, 0, sizeof *a);
  a->sin_family = AF_INET;
  a->sin_port = htons((unsigned short)atoi(colon + 1));
  return inet_pton(AF_INET, host, &a->sin_addr) == 1 ? 0 : -1;
}

static void no_delay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

static int listen_on(const struct sockaddr_in* a) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || bind(fd, (const struct sockaddr*)a, sizeof *a) != 0 || listen(fd, 64) != 0) return -1;
  struct sockaddr_in got;
  socklen_t len = sizeof got;
  getsockname(fd, (struct sockaddr*)&got, &len);
  printf("%d\n", ntohs(got.sin_port));
  return fd;
}

/* Bytes held until their time. */
struct chunk {
  long long due;
  size_t len, off;
  struct chunk* next;
  char data[];
};

/* A connection's two sockets, closed by the last of its two directions. */
struct pair {
  int a, b;
  int left;
  pthread_mutex_t mu;
};

struct direction {
  int from, to;
  struct pair* pair;
};

static void pair_done(struct pair* p) {
  pthread_mutex_lock(&p->mu);
  int last = --p->left == 0;
  pthread_mutex_unlock(&p->mu);
  if (!last) return;
  close(p->a);
  close(p->b);
  pthread_mutex_destroy(&p->mu);
  free(p);
}

static void* pump(void* arg) {
  struct direction d = *(struct direction*)arg;
  free(arg);
  struct chunk *head = NULL, *tail = NULL;
  int open = 1;
  enum { kRead = 65536 };
  while (open || head) {
    struct pollfd p = {open ? d.from : -1, POLLIN, 0};
    struct timespec wait, *timeout = NULL;
    if (head) {
      long long left = head->due - now_ns();
      if (left < 0) left = 0;
      wait.tv_sec = left / 1000000000LL;
      wait.tv_nsec = left % 1000000000LL;
      timeout = &wait;
    }
    if (open && ppoll(&p, 1, timeout, NULL) < 0 && errno != EINTR) break;
    if (!open && timeout) nanosleep(timeout, NULL);
    if (open && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
      struct chunk* c = malloc(sizeof *c + kRead);
      ssize_t n = read(d.from, c->data, kRead);
      if (n <= 0) {
        free(c);
        open = 0;
      } else {
        c->due = now_ns() + halfDelayNs;
        c->len = (size_t)n;
        c->off = 0;
        c->next = NULL;
        if (tail) tail->next = c;
        else head = c;
        tail = c;
      }
    }
    long long t = now_ns();
    while (head && head->due <= t) {
      ssize_t n = write(d.to, head->data + head->off, head->len - head->off);
      if (n <= 0) {
        open = 0;
        while (head) {
          struct chunk* next = head->next;
          free(head);
          head = next;
        }
        break;
      }
      head->off += (size_t)n;
      if (head->off < head->len) continue;
      struct chunk* next = head->next;
      free(head);
      head = next;
      if (!head) tail = NULL;
    }
  }
  shutdown(d.to, SHUT_WR);
  shutdown(d.from, SHUT_RD);
  pair_done(d.pair);
  return NULL;
}

static void start_pump(int from, int to, struct pair* pair) {
  struct direction* d = malloc(sizeof *d);
  d->from = from;
  d->to = to;
  d->pair = pair;
  pthread_t t;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_create(&t, &attr, pump, d);
  pthread_attr_destroy(&attr);
}

struct listener {
  int fd;
  struct sockaddr_in target;
};

static void* accept_loop(void* arg) {
  struct listener* l = arg;
  for (;;) {
    int in = accept4(l->fd, NULL, NULL, SOCK_CLOEXEC);
    if (in < 0) continue;
    int out = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (out < 0 || connect(out, (struct sockaddr*)&l->target, sizeof l->target) != 0) {
      close(in);
      if (out >= 0) close(out);
      continue;
    }
    no_delay(in);
    no_delay(out);
    struct pair* p = malloc(sizeof *p);
    p->a = in;
    p->b = out;
    p->left = 2;
    pthread_mutex_init(&p->mu, NULL);
    start_pump(in, out, p);
    start_pump(out, in, p);
  }
  return NULL;
}

static void* echo_one(void* arg) {
  int fd = (int)(long)arg;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    if (write(fd, buf, (size_t)n) != n) break;
  close(fd);
  return NULL;
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  /* The kernel's default slack (50 us) would add to every short wait. */
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (argc == 3 && strcmp(argv[1], "--echo") == 0) {
    struct sockaddr_in a;
    if (parse_address(argv[2], &a) != 0) return 2;
    int fd = listen_on(&a);
    if (fd < 0) return 1;
    printf("ready\n");
    for (;;) {
      int c = accept4(fd, NULL, NULL, SOCK_CLOEXEC);
      if (c < 0) continue;
      no_delay(c);
      pthread_t t;
      pthread_create(&t, NULL, echo_one, (void*)(long)c);
      pthread_detach(t);
    }
  }
  if (argc < 3) {
    fprintf(stderr, "usage: carvina-delay-relay RTT_US HOST:PORT... | --echo ADDRESS:PORT\n");
    return 2;
  }
  halfDelayNs = atoll(argv[1]) * 1000LL / 2;
  struct sockaddr_in local;
  parse_address("127.0.0.1:0", &local);
  pthread_t last = 0;
  for (int i = 2; i < argc; ++i) {
    struct listener* l = calloc(1, sizeof *l);
    if (parse_address(argv[i], &l->target) != 0) return 2;
    l->fd = listen_on(&local);
    if (l->fd < 0) return 1;
    pthread_create(&last, NULL, accept_loop, l);
  }
  printf("ready\n");
  pthread_join(last, NULL);
  return 0;
}
