/*
 * The floor of a direct fetch: the least a program can do over the
 * Firebird client API to have every row and blob of a SELECT in hand. One
 * attachment, one transaction, one reused descriptor area and buffer,
 * isc_dsql_fetch row after row, and each blob opened, read segment by
 * segment into one reused buffer and closed. Nothing is converted or kept.
 */
#include <ibase.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/direct_floor.h"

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

int carvina_direct_floor(const char* dsn, const char* user, const char* password, const char* sql,
                         long* rows, long* blobs, char* err, size_t errlen) {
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
  char* seg = malloc(32768);
  *rows = *blobs = 0;
  if (isc_attach_database(st, 0, dsn, &db, dpbLen, dpb), failed(st, err, errlen)) goto done;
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
      isc_blob_handle blob = 0;
      if (isc_open_blob2(st, &db, &tr, &blob, (ISC_QUAD*)v->sqldata, 0, NULL), failed(st, err, errlen)) goto done;
      for (;;) {
        unsigned short got = 0;
        ISC_STATUS g = isc_get_segment(st, &blob, &got, 32768, seg);
        if (g == isc_segstr_eof) break;
        if (g && g != isc_segment && failed(st, err, errlen)) goto done;
      }
      isc_close_blob(st, &blob);
      ++*blobs;
    }
  }
  if (isc_dsql_free_statement(st, &stmt, DSQL_drop), failed(st, err, errlen)) goto done;
  if (isc_commit_transaction(st, &tr), failed(st, err, errlen)) goto done;
  rc = 0;
done:
  if (tr) isc_rollback_transaction(st, &tr);
  if (db) isc_detach_database(st, &db);
  free(out);
  free(data);
  free(ind);
  free(seg);
  return rc;
}
