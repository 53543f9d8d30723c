/*
 * The floor of a direct fetch: the least a program can do over the
 * Firebird client API to have every row and blob of a SELECT in hand. One
 * attachment, one transaction (the default parameters), one reused
 * descriptor area and buffer, isc_dsql_fetch row after row. Nothing is
 * converted or kept.
 *
 * With no readers, each blob is opened, read segment by segment into one
 * reused buffer and closed, in line. With readers, the blobs are read the
 * way the module reads them: the first 64 in line; then that many further
 * attachments, each in a read-only snapshot transaction, read the rest
 * while the fetch goes on, and the fetch, once it is 2048 rows ahead of a
 * row, takes that row's blobs: waits for those a reader has, reads itself
 * those nobody has reached.
 */
#include <ibase.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/direct_floor.h"

enum { kBlobsInLine = 64, kWindowRows = 2048, kSegment = 32768 };

static int failed(const ISC_STATUS* st, char* err, size_t errlen) {
  if (!(st[0] == 1 && st[1])) return 0;
  const ISC_STATUS* p = st;
  err[0] = 0;
  fb_interpret(err, (unsigned)errlen, &p);
  return 1;
}

static void dpb_add(char* dpb, short* len, char tag, const char* value) {
  size_t n = strlen(value);
  dpb[(*len)++] = tag;
  dpb[(*len)++] = (char)n;
  memcpy(dpb + *len, value, n);
  *len = (short)(*len + n);
}

/* 0, or 1 with the server's message in err. */
static int read_blob(isc_db_handle* db, isc_tr_handle* tr, ISC_QUAD* id, char* seg, char* err, size_t errlen) {
  ISC_STATUS_ARRAY st;
  isc_blob_handle blob = 0;
  if (isc_open_blob2(st, db, tr, &blob, id, 0, NULL), failed(st, err, errlen)) return 1;
  for (;;) {
    unsigned short got = 0;
    ISC_STATUS g = isc_get_segment(st, &blob, &got, kSegment, seg);
    if (g == isc_segstr_eof) break;
    if (g && g != isc_segment && failed(st, err, errlen)) {
      isc_close_blob(st, &blob);
      return 1;
    }
  }
  isc_close_blob(st, &blob);
  return 0;
}

enum { kQueued, kReading, kRead, kTaken };

struct pool {
  pthread_mutex_t mu;
  pthread_cond_t wake, done;
  ISC_QUAD* ids;
  unsigned char* state;
  size_t cap, submitted, next;
  int stop, failures;
  const char* dsn;
  const char* dpb;
  short dpbLen;
  char err[512];
};

static void* reader(void* arg) {
  struct pool* p = arg;
  ISC_STATUS_ARRAY st;
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
  char err[512] = "";
  char* seg = malloc(kSegment);
  int bad = (isc_attach_database(st, 0, p->dsn, &db, p->dpbLen, p->dpb), failed(st, err, sizeof err));
  if (!bad) bad = (isc_start_transaction(st, &tr, 1, &db, (unsigned short)sizeof tpb, tpb), failed(st, err, sizeof err));
  while (!bad) {
    pthread_mutex_lock(&p->mu);
    while (!p->stop && p->next >= p->submitted) pthread_cond_wait(&p->wake, &p->mu);
    if (p->stop) {
      pthread_mutex_unlock(&p->mu);
      break;
    }
    size_t i = p->next++;
    if (p->state[i] != kQueued) {
      pthread_mutex_unlock(&p->mu);
      continue;
    }
    p->state[i] = kReading;
    ISC_QUAD id = p->ids[i];
    pthread_mutex_unlock(&p->mu);
    bad = read_blob(&db, &tr, &id, seg, err, sizeof err);
    pthread_mutex_lock(&p->mu);
    p->state[i] = kRead;
    pthread_cond_broadcast(&p->done);
    pthread_mutex_unlock(&p->mu);
  }
  if (tr) isc_rollback_transaction(st, &tr);
  if (db) isc_detach_database(st, &db);
  free(seg);
  if (bad) {
    pthread_mutex_lock(&p->mu);
    ++p->failures;
    memcpy(p->err, err, sizeof p->err);
    pthread_mutex_unlock(&p->mu);
  }
  return NULL;
}

static void submit(struct pool* p, const ISC_QUAD* id) {
  pthread_mutex_lock(&p->mu);
  if (p->submitted == p->cap) {
    p->cap = p->cap ? p->cap * 2 : 4096;
    p->ids = realloc(p->ids, p->cap * sizeof *p->ids);
    p->state = realloc(p->state, p->cap);
  }
  p->ids[p->submitted] = *id;
  p->state[p->submitted] = kQueued;
  ++p->submitted;
  pthread_cond_signal(&p->wake);
  pthread_mutex_unlock(&p->mu);
}

/* Job i, by the fetch: waited for when a reader has it, read here when
   nobody has reached it. */
static int take(struct pool* p, size_t i, isc_db_handle* db, isc_tr_handle* tr, char* seg, char* err,
                size_t errlen) {
  pthread_mutex_lock(&p->mu);
  if (p->state[i] == kQueued) {
    p->state[i] = kTaken;
    ISC_QUAD id = p->ids[i];
    pthread_mutex_unlock(&p->mu);
    return read_blob(db, tr, &id, seg, err, errlen);
  }
  while (p->state[i] == kReading && !p->failures) pthread_cond_wait(&p->done, &p->mu);
  int bad = p->failures != 0;
  if (bad) snprintf(err, errlen, "blob reader: %s", p->err);
  pthread_mutex_unlock(&p->mu);
  return bad;
}

int carvina_direct_floor_readers(const char* dsn, const char* user, const char* password, const char* sql,
                                 int readers, long* rows, long* blobs, char* err, size_t errlen) {
  ISC_STATUS_ARRAY st;
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  isc_stmt_handle stmt = 0;
  char dpb[600];
  short dpbLen = 0;
  dpb[dpbLen++] = isc_dpb_version1;
  dpb_add(dpb, &dpbLen, isc_dpb_user_name, user);
  dpb_add(dpb, &dpbLen, isc_dpb_password, password);
  dpb_add(dpb, &dpbLen, isc_dpb_lc_ctype, "WIN1252");
  int rc = 1;
  XSQLDA* out = NULL;
  char* data = NULL;
  short* ind = NULL;
  char* seg = malloc(kSegment);
  struct pool pool;
  memset(&pool, 0, sizeof pool);
  pthread_mutex_init(&pool.mu, NULL);
  pthread_cond_init(&pool.wake, NULL);
  pthread_cond_init(&pool.done, NULL);
  pool.dsn = dsn;
  pool.dpb = dpb;
  pthread_t* threads = readers > 0 ? calloc((size_t)readers, sizeof *threads) : NULL;
  int started = 0;
  size_t* rowEnd = NULL; /* per row read beside: the end of its jobs */
  size_t rowsBeside = 0, rowsTaken = 0, rowCap = 0, jobsTaken = 0;
  long inLine = 0;
  *rows = *blobs = 0;
  if (isc_attach_database(st, 0, dsn, &db, dpbLen, dpb), failed(st, err, errlen)) goto done;
  pool.dpbLen = dpbLen;
  if (isc_start_transaction(st, &tr, 1, &db, 0, NULL), failed(st, err, errlen)) goto done;
  if (isc_dsql_allocate_statement(st, &db, &stmt), failed(st, err, errlen)) goto done;
  out = calloc(1, XSQLDA_LENGTH(64));
  out->version = SQLDA_VERSION1;
  out->sqln = 64;
  if (isc_dsql_prepare(st, &tr, &stmt, 0, sql, 3, out), failed(st, err, errlen)) goto done;
  if (out->sqld > out->sqln) {
    snprintf(err, errlen, "more than 64 columns");
    goto done;
  }
  size_t size = 0;
  for (int i = 0; i < out->sqld; ++i) {
    size = (size + 7) & ~(size_t)7;
    size += (size_t)out->sqlvar[i].sqllen + 2;
  }
  data = malloc(size + 8);
  ind = calloc((size_t)out->sqld, sizeof(short));
  size = 0;
  for (int i = 0; i < out->sqld; ++i) {
    XSQLVAR* v = &out->sqlvar[i];
    size = (size + 7) & ~(size_t)7;
    v->sqldata = data + size;
    v->sqlind = &ind[i];
    v->sqltype |= 1;
    size += (size_t)v->sqllen + 2;
  }
  if (isc_dsql_execute(st, &tr, &stmt, 3, NULL), failed(st, err, errlen)) goto done;
  for (;;) {
    ISC_STATUS r = isc_dsql_fetch(st, &stmt, 3, out);
    if (r == 100) break;
    if (r && failed(st, err, errlen)) goto done;
    ++*rows;
    for (int i = 0; i < out->sqld; ++i) {
      XSQLVAR* v = &out->sqlvar[i];
      if ((v->sqltype & ~1) != SQL_BLOB || ind[i] < 0) continue;
      ++*blobs;
      if (!started) {
        if (read_blob(&db, &tr, (ISC_QUAD*)v->sqldata, seg, err, errlen)) goto done;
        ++inLine;
      } else {
        submit(&pool, (ISC_QUAD*)v->sqldata);
      }
    }
    if (started) {
      if (rowsBeside == rowCap) {
        rowCap = rowCap ? rowCap * 2 : 4096;
        rowEnd = realloc(rowEnd, rowCap * sizeof *rowEnd);
      }
      rowEnd[rowsBeside++] = pool.submitted;
      for (; rowsBeside - rowsTaken >= kWindowRows; ++rowsTaken)
        for (; jobsTaken < rowEnd[rowsTaken]; ++jobsTaken)
          if (take(&pool, jobsTaken, &db, &tr, seg, err, errlen)) goto done;
    } else if (readers > 0 && inLine >= kBlobsInLine) {
      for (; started < readers; ++started)
        if (pthread_create(&threads[started], NULL, reader, &pool) != 0) {
          snprintf(err, errlen, "no thread");
          goto done;
        }
    }
  }
  for (; rowsTaken < rowsBeside; ++rowsTaken)
    for (; jobsTaken < rowEnd[rowsTaken]; ++jobsTaken)
      if (take(&pool, jobsTaken, &db, &tr, seg, err, errlen)) goto done;
  if (isc_dsql_free_statement(st, &stmt, DSQL_drop), failed(st, err, errlen)) goto done;
  if (isc_commit_transaction(st, &tr), failed(st, err, errlen)) goto done;
  rc = 0;
done:
  pthread_mutex_lock(&pool.mu);
  pool.stop = 1;
  pthread_cond_broadcast(&pool.wake);
  pthread_mutex_unlock(&pool.mu);
  for (int i = 0; i < started; ++i) pthread_join(threads[i], NULL);
  if (rc == 0 && pool.failures) {
    snprintf(err, errlen, "blob reader: %s", pool.err);
    rc = 1;
  }
  if (tr) isc_rollback_transaction(st, &tr);
  if (db) isc_detach_database(st, &db);
  free(out);
  free(data);
  free(ind);
  free(seg);
  free(threads);
  free(rowEnd);
  free(pool.ids);
  free(pool.state);
  pthread_mutex_destroy(&pool.mu);
  pthread_cond_destroy(&pool.wake);
  pthread_cond_destroy(&pool.done);
  return rc;
}

int carvina_direct_floor(const char* dsn, const char* user, const char* password, const char* sql, long* rows,
                         long* blobs, char* err, size_t errlen) {
  return carvina_direct_floor_readers(dsn, user, password, sql, 0, rows, blobs, err, errlen);
}
