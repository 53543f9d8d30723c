/*
 * Windows console program that loads fbclient.dll the way the module does
 * (LoadLibrary + GetProcAddress, __stdcall prototypes of ibase.h) and runs
 * one WIN1252 query. Prints KEY=VALUE lines for the caller to check.
 *   fbsmoke.exe DATABASE [USER]    password from FBSMOKE_PASSWORD
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <ibase.h>

/* The pointer type, calling convention included, comes from ibase.h, so calls are compiled just as
   they would be against the real import library. */
#define API(name) static __typeof__(&name) p_##name;
/* Expanded twice, to declare the pointers and to bind them, so a name added here must also be
   exported by the DLL or the run stops at binding. */
#define APIS(X)                                                                  \
  X(isc_attach_database) X(isc_detach_database) X(isc_start_transaction)         \
  X(isc_commit_transaction) X(isc_dsql_allocate_statement) X(isc_dsql_prepare)   \
  X(isc_dsql_describe) X(isc_dsql_execute) X(isc_dsql_fetch)                     \
  X(isc_dsql_free_statement) X(isc_decode_sql_date) X(isc_encode_sql_date)       \
  X(fb_interpret) X(isc_sqlcode) X(isc_vax_integer) X(isc_portable_integer)
APIS(API)

static void print_status(const char* what, const ISC_STATUS* st) {
  char buf[512];
  /* fb_interpret advances the pointer it is given, so a copy walks the vector until the result is
     0 and the caller's st stays put. */
  const ISC_STATUS* p = st;
  printf("ERROR=%s sqlcode %ld\n", what, (long)p_isc_sqlcode(st));
  while (p_fb_interpret(buf, sizeof buf, &p) > 0) printf("MESSAGE=%s\n", buf);
}

/* A vector starting with 1 and a nonzero code is an error; success leaves 1 followed by 0, so
   st[0] alone would not tell them apart. */
static int failed(const char* what, const ISC_STATUS* st) {
  if (st[0] == 1 && st[1] != 0) {
    print_status(what, st);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* db_name = argc > 1 ? argv[1] : NULL;
  const char* user = argc > 2 ? argv[2] : getenv("FBSMOKE_USER");
  /* The password has no command-line form, which keeps it out of process listings. */
  const char* pass = getenv("FBSMOKE_PASSWORD");
  if (!db_name || !user || !pass) {
    fprintf(stderr, "usage: fbsmoke.exe DATABASE [USER]  (FBSMOKE_USER, FBSMOKE_PASSWORD)\n");
    /* Exit code 2 stands for unusable input and 1 for a step that failed. */
    return 2;
  }
  /* Without buffering, the lines printed so far still reach the caller if a later call into the
     DLL crashes. */
  setvbuf(stdout, NULL, _IONBF, 0);

  HMODULE lib = LoadLibraryA("fbclient.dll");
  if (!lib) {
    printf("ERROR=LoadLibrary fbclient.dll failed, error %lu\n", GetLastError());
    return 1;
  }
#define BIND(name)                                                     \
  p_##name = (__typeof__(&name))(void*)GetProcAddress(lib, #name);     \
  if (!p_##name) {                                                     \
    printf("ERROR=no entry %s\n", #name);                              \
    return 1;                                                          \
  }
  APIS(BIND)
  printf("LOADED=fbclient.dll\n");

  /* Byte order of the wire integers. */
  printf("VAX=%ld\n", (long)p_isc_vax_integer("\x01\x02\x00\x00", 4));
  /* A 64-bit result comes back in two registers. */
  printf("PORTABLE=%lld\n",
         (long long)p_isc_portable_integer((const ISC_UCHAR*)"\x01\x00\x00\x00\x02\x00\x00\x00", 8));

  /* Large enough for the longest input: 1 version byte, two entries of at most 2 + 200 bytes and 9
     bytes for the character set make 414. */
  char dpb[512];
  int n = 0;
  dpb[n++] = isc_dpb_version1;
/* Appends one entry as tag, one-byte length and the bytes without a terminator; a five-letter user
   takes 7 bytes. The limit of 200 keeps the length within one byte, and the return leaves main. */
#define DPB_STR(tag, s)                         \
  do {                                          \
    size_t l = strlen(s);                       \
    if (l > 200) return 2;                      \
    dpb[n++] = (tag);                           \
    dpb[n++] = (char)l;                         \
    memcpy(dpb + n, (s), l);                    \
    n += (int)l;                                \
  } while (0)
  DPB_STR(isc_dpb_user_name, user);
  DPB_STR(isc_dpb_password, pass);
  /* Makes the server read the literal bytes of the query below as Windows-1252 and send text back
     in it. */
  DPB_STR(isc_dpb_lc_ctype, "WIN1252");

  ISC_STATUS_ARRAY st;
  /* Handles must start at zero, since the client refuses to create an object in one that looks in
     use. */
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  isc_stmt_handle stmt = 0;
  memset(st, 0, sizeof st);
  /* A name length of 0 tells the client that the name is null-terminated. */
  p_isc_attach_database(st, 0, db_name, &db, (short)n, dpb);
  if (failed("attach", st)) return 1;
  printf("ATTACHED=yes\n");

  /* The variadic entry, as the module's transactions use it. */
  static char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                       isc_tpb_rec_version, isc_tpb_nowait};
  p_isc_start_transaction(st, &tr, 1, &db, (int)sizeof tpb, tpb);
  if (failed("start transaction", st)) return 1;

  /* An unknown table must come back as a status vector with its message. */
  p_isc_dsql_allocate_statement(st, &db, &stmt);
  if (failed("allocate", st)) return 1;
  /* Failure is the expected result, so this bypasses failed(), which would end the run. The
     statement handle stays usable and is prepared again below. */
  p_isc_dsql_prepare(st, &tr, &stmt, 0, "SELECT * FROM NO_SUCH_TABLE_X", 3, NULL);
  if (st[0] == 1 && st[1] != 0) {
    char buf[512];
    const ISC_STATUS* p = st;
    printf("BADSQL_SQLCODE=%ld\n", (long)p_isc_sqlcode(st));
    while (p_fb_interpret(buf, sizeof buf, &p) > 0) printf("BADSQL_MESSAGE=%s\n", buf);
  } else {
    printf("BADSQL_SQLCODE=none\n");
  }

  XSQLDA* out = (XSQLDA*)calloc(1, XSQLDA_LENGTH(2));
  out->version = SQLDA_VERSION1;
  /* sqln is the room allocated, while prepare sets sqld to the columns the query has. */
  out->sqln = 2;
  /* 'ÁÉ' in Windows-1252. */
  const char* sql =
      "SELECT CURRENT_DATE, CAST('\xC1\xC9' AS VARCHAR(10) CHARACTER SET WIN1252) "
      "FROM RDB$DATABASE";
  p_isc_dsql_prepare(st, &tr, &stmt, 0, sql, 3, out);
  if (failed("prepare", st)) return 1;
  if (out->sqld != 2) {
    printf("ERROR=expected 2 columns, got %d\n", out->sqld);
    return 1;
  }
  ISC_DATE date = 0;
  /* A two-byte length plus ten characters of at most 4 bytes each: 42 bytes. */
  char text[2 + 10 * 4];
  short null_flags[2] = {0, 0};
  XSQLVAR* v0 = &out->sqlvar[0];
  XSQLVAR* v1 = &out->sqlvar[1];
  /* The lowest bit of sqltype only says whether the column can be null, so it is masked off before
     comparing: 449 and 448 are both SQL_VARYING. */
  printf("TYPES=%d,%d\n", v0->sqltype & ~1, v1->sqltype & ~1);
  printf("CHARSET=%d\n", v1->sqlsubtype);
  if ((v0->sqltype & ~1) != SQL_TYPE_DATE || (v1->sqltype & ~1) != SQL_VARYING ||
      v1->sqllen > (short)(sizeof text - 2)) {
    printf("ERROR=unexpected column types\n");
    return 1;
  }
  /* Fetch writes through these addresses, so they are set before it and must outlive the last
     fetch. */
  v0->sqldata = (char*)&date;
  v0->sqlind = &null_flags[0];
  v1->sqldata = text;
  v1->sqlind = &null_flags[1];
  p_isc_dsql_execute(st, &tr, &stmt, 1, NULL);
  if (failed("execute", st)) return 1;
  ISC_STATUS rc = p_isc_dsql_fetch(st, &stmt, 1, out);
  if (rc != 0) {
    /* Fetch returns 0 for a row and 100 at the end of the cursor; other values are errors
       described in st. */
    if (rc == 100) printf("ERROR=no row\n");
    else print_status("fetch", st);
    return 1;
  }

  struct tm t;
  /* Filled with a nonzero pattern so that a field the decoder fails to write shows up as an absurd
     date instead of a plausible zero. */
  memset(&t, 0x7f, sizeof t);
  p_isc_decode_sql_date(&date, &t);
  /* Years count from 1900 and months from 0, so 124, 2, 5 prints as 2024-03-05. */
  printf("DATE=%04d-%02d-%02d\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  ISC_DATE again = 0;
  p_isc_encode_sql_date(&t, &again);
  printf("DATE_ROUNDTRIP=%s\n", again == date ? "same" : "different");

  /* A varying value starts with its length in bytes and has no terminator. The two-letter literal
     should give length 2 and C1C9. */
  unsigned short len = *(unsigned short*)text;
  printf("TEXT_LEN=%u\nTEXT_HEX=", len);
  for (unsigned short i = 0; i < len && i < sizeof text - 2; i++)
    printf("%02X", (unsigned char)text[2 + i]);
  printf("\n");

  if (p_isc_dsql_fetch(st, &stmt, 1, out) != 100) {
    printf("ERROR=more than one row\n");
    return 1;
  }
  /* The order matters: the statement goes first, then the transaction, because a detach is refused
     while a transaction is still open. */
  p_isc_dsql_free_statement(st, &stmt, DSQL_drop);
  if (failed("free", st)) return 1;
  p_isc_commit_transaction(st, &tr);
  if (failed("commit", st)) return 1;
  p_isc_detach_database(st, &db);
  if (failed("detach", st)) return 1;
  printf("DETACHED=yes\n");
  free(out);
  return 0;
}
