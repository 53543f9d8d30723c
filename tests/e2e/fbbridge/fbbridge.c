/*
 * Test-only fbclient.dll for Wine: every export forwards to the Linux i386
 * Firebird client (libfbclient.so.2), so a Windows program under Wine can
 * talk to a real server. Never shipped.
 */
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <windef.h>
#include <winbase.h>

/* winegcc defines these; left set, ibase.h would declare the Linux side
   __stdcall, which the Linux library is not. */
#undef WIN32
#undef _WIN32
#undef __WIN32__
#include <ibase.h>

/* The handle and status types cross unchanged only while both sides agree
   on their sizes. */
typedef char check_handle[sizeof(isc_db_handle) == 4 ? 1 : -1];
/* A true condition gives a one-element array type; a false one gives size -1, which the compiler
   rejects. The check costs nothing at run time, and it stops a 64-bit build, where ISC_STATUS is
   pointer-sized and takes 8 bytes. */
typedef char check_status[sizeof(ISC_STATUS) == 4 ? 1 : -1];
typedef char check_long[sizeof(ISC_LONG) == 4 ? 1 : -1];

/* The Windows runtime's struct tm: the nine ints without glibc's
   tm_gmtoff and tm_zone. */
struct win_tm {
  /* Callers hand in this layout by pointer, so the order of the fields matters as much as their
     number: nine 4-byte ints make 36 bytes, and nothing may be added here. */
  int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};

/* The one list of client entries the bridge needs. It is expanded twice, once to declare a pointer
   per name and once to look each name up, so a name added here gets both and also becomes
   mandatory at load time. isc_start_transaction is absent because its forwarder goes through
   isc_start_multiple. */
#define FB_FUNCS(X)                                                      \
  X(isc_attach_database) X(isc_create_database) X(isc_detach_database)    \
  X(isc_drop_database) X(isc_database_info) X(isc_start_multiple)         \
  X(isc_commit_transaction) X(isc_commit_retaining)                       \
  X(isc_rollback_transaction) X(isc_rollback_retaining)                   \
  X(isc_transaction_info) X(isc_dsql_allocate_statement)                  \
  X(isc_dsql_alloc_statement2) X(isc_dsql_prepare) X(isc_dsql_describe)   \
  X(isc_dsql_describe_bind) X(isc_dsql_execute) X(isc_dsql_execute2)      \
  X(isc_dsql_execute_immediate) X(isc_dsql_exec_immed2) X(isc_dsql_fetch) \
  X(isc_dsql_free_statement) X(isc_dsql_set_cursor_name)                  \
  X(isc_dsql_sql_info) X(isc_open_blob2) X(isc_create_blob2)              \
  X(isc_get_segment) X(isc_put_segment) X(isc_close_blob)                 \
  X(isc_cancel_blob) X(isc_blob_info) X(isc_sqlcode) X(fb_sqlstate)       \
  X(fb_interpret) X(isc_interprete) X(isc_sql_interprete)                 \
  X(isc_vax_integer) X(isc_portable_integer) X(isc_decode_sql_date)       \
  X(isc_decode_sql_time) X(isc_decode_timestamp) X(isc_encode_sql_date)   \
  X(isc_encode_sql_time) X(isc_encode_timestamp)

/* __typeof__ takes the pointer type from the ibase.h prototype without evaluating the operand, so
   no link-time reference to the client arises. A forwarder whose arguments don't fit the real
   prototype is diagnosed at compile time. */
#define DECLARE_PTR(name) static __typeof__(&name) p_##name;
FB_FUNCS(DECLARE_PTR)

static const char kLibrary[] = "libfbclient.so.2";

/* Fills every p_ pointer or returns FALSE at the first one missing. The forwarders call through
   these pointers without testing them, so they depend on this having returned TRUE first. */
static BOOL load_client(void) {
  /* RTLD_NOW makes unresolved symbols of the client show up here and not in the middle of a later
     call. RTLD_LOCAL keeps its symbols out of the global scope, so they are reachable only through
     this handle. */
  void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    /* dlerror describes the most recent dl failure, so it is read before any other dl call can
       replace it. */
    fprintf(stderr, "fbbridge: cannot load %s (%s); install libfbclient2:i386\n", kLibrary,
            dlerror());
    return FALSE;
  }
/* #name turns the list entry into the string dlsym looks up, and the cast restores the type that
   dlsym's void* lost. The return leaves load_client itself, not just the macro. */
#define RESOLVE(name)                                                              \
  p_##name = (__typeof__(&name))dlsym(lib, #name);                                 \
  if (!p_##name) {                                                                 \
    fprintf(stderr, "fbbridge: %s has no entry %s\n", kLibrary, #name);            \
    return FALSE;                                                                  \
  }
  FB_FUNCS(RESOLVE)
  return TRUE;
}

/* The lookup runs once per process, before LoadLibrary returns to the caller, so no forwarder can
   be reached with a null pointer. */
BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    /* The bridge keeps no per-thread state, so it needs no call when threads start or end. */
    DisableThreadLibraryCalls(inst);
    /* A missing client fails LoadLibrary, as a missing DLL would. */
    return load_client();
  }
  /* Windows looks at the result only for process attach; for the other reasons it is ignored. */
  return TRUE;
}

/* Forwarders: the Windows caller uses __stdcall, the Linux library cdecl. */
#define FWD(ret, name, params, args) \
  ret WINAPI fbb_##name params { return p_isc_##name args; }

/* Each use pastes its name twice: this one defines fbb_attach_database, which calls
   p_isc_attach_database. Both sides share one address space, so pointers pass through untouched
   and the client writes the status vector, handles and buffers straight into the caller's memory.
   The args list must repeat params in the same order, since the call is built from it alone. */
FWD(ISC_STATUS, attach_database,
    (ISC_STATUS* st, short len, const ISC_SCHAR* name, isc_db_handle* db, short dpb_len,
     const ISC_SCHAR* dpb),
    (st, len, name, db, dpb_len, dpb))
FWD(ISC_STATUS, create_database,
    (ISC_STATUS* st, short len, const ISC_SCHAR* name, isc_db_handle* db, short dpb_len,
     const ISC_SCHAR* dpb, short type),
    (st, len, name, db, dpb_len, dpb, type))
FWD(ISC_STATUS, detach_database, (ISC_STATUS* st, isc_db_handle* db), (st, db))
FWD(ISC_STATUS, drop_database, (ISC_STATUS* st, isc_db_handle* db), (st, db))
FWD(ISC_STATUS, database_info,
    (ISC_STATUS* st, isc_db_handle* db, short ilen, const ISC_SCHAR* items, short blen,
     ISC_SCHAR* buf),
    (st, db, ilen, items, blen, buf))
FWD(ISC_STATUS, start_multiple, (ISC_STATUS* st, isc_tr_handle* tr, short count, void* teb),
    (st, tr, count, teb))
FWD(ISC_STATUS, commit_transaction, (ISC_STATUS* st, isc_tr_handle* tr), (st, tr))
FWD(ISC_STATUS, commit_retaining, (ISC_STATUS* st, isc_tr_handle* tr), (st, tr))
FWD(ISC_STATUS, rollback_transaction, (ISC_STATUS* st, isc_tr_handle* tr), (st, tr))
FWD(ISC_STATUS, rollback_retaining, (ISC_STATUS* st, isc_tr_handle* tr), (st, tr))
FWD(ISC_STATUS, transaction_info,
    (ISC_STATUS* st, isc_tr_handle* tr, short ilen, const ISC_SCHAR* items, short blen,
     ISC_SCHAR* buf),
    (st, tr, ilen, items, blen, buf))
FWD(ISC_STATUS, dsql_allocate_statement,
    (ISC_STATUS* st, isc_db_handle* db, isc_stmt_handle* stmt), (st, db, stmt))
FWD(ISC_STATUS, dsql_alloc_statement2,
    (ISC_STATUS* st, isc_db_handle* db, isc_stmt_handle* stmt), (st, db, stmt))
FWD(ISC_STATUS, dsql_prepare,
    (ISC_STATUS* st, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short len,
     const ISC_SCHAR* sql, unsigned short dialect, XSQLDA* da),
    (st, tr, stmt, len, sql, dialect, da))
FWD(ISC_STATUS, dsql_describe,
    (ISC_STATUS* st, isc_stmt_handle* stmt, unsigned short ver, XSQLDA* da),
    (st, stmt, ver, da))
FWD(ISC_STATUS, dsql_describe_bind,
    (ISC_STATUS* st, isc_stmt_handle* stmt, unsigned short ver, XSQLDA* da),
    (st, stmt, ver, da))
FWD(ISC_STATUS, dsql_execute,
    (ISC_STATUS* st, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short ver,
     const XSQLDA* in),
    (st, tr, stmt, ver, in))
FWD(ISC_STATUS, dsql_execute2,
    (ISC_STATUS* st, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short ver,
     const XSQLDA* in, const XSQLDA* out),
    (st, tr, stmt, ver, in, out))
FWD(ISC_STATUS, dsql_execute_immediate,
    (ISC_STATUS* st, isc_db_handle* db, isc_tr_handle* tr, unsigned short len,
     const ISC_SCHAR* sql, unsigned short dialect, const XSQLDA* in),
    (st, db, tr, len, sql, dialect, in))
FWD(ISC_STATUS, dsql_exec_immed2,
    (ISC_STATUS* st, isc_db_handle* db, isc_tr_handle* tr, unsigned short len,
     const ISC_SCHAR* sql, unsigned short dialect, const XSQLDA* in, const XSQLDA* out),
    (st, db, tr, len, sql, dialect, in, out))
FWD(ISC_STATUS, dsql_fetch,
    (ISC_STATUS* st, isc_stmt_handle* stmt, unsigned short ver, const XSQLDA* out),
    (st, stmt, ver, out))
FWD(ISC_STATUS, dsql_free_statement,
    (ISC_STATUS* st, isc_stmt_handle* stmt, unsigned short option), (st, stmt, option))
FWD(ISC_STATUS, dsql_set_cursor_name,
    (ISC_STATUS* st, isc_stmt_handle* stmt, const ISC_SCHAR* name, unsigned short type),
    (st, stmt, name, type))
FWD(ISC_STATUS, dsql_sql_info,
    (ISC_STATUS* st, isc_stmt_handle* stmt, short ilen, const ISC_SCHAR* items, short blen,
     ISC_SCHAR* buf),
    (st, stmt, ilen, items, blen, buf))
FWD(ISC_STATUS, open_blob2,
    (ISC_STATUS* st, isc_db_handle* db, isc_tr_handle* tr, isc_blob_handle* blob, ISC_QUAD* id,
     ISC_USHORT bpb_len, const ISC_UCHAR* bpb),
    (st, db, tr, blob, id, bpb_len, bpb))
FWD(ISC_STATUS, create_blob2,
    (ISC_STATUS* st, isc_db_handle* db, isc_tr_handle* tr, isc_blob_handle* blob, ISC_QUAD* id,
     short bpb_len, const ISC_SCHAR* bpb),
    (st, db, tr, blob, id, bpb_len, bpb))
FWD(ISC_STATUS, get_segment,
    (ISC_STATUS* st, isc_blob_handle* blob, unsigned short* got, unsigned short max,
     ISC_SCHAR* buf),
    (st, blob, got, max, buf))
FWD(ISC_STATUS, put_segment,
    (ISC_STATUS* st, isc_blob_handle* blob, unsigned short len, const ISC_SCHAR* buf),
    (st, blob, len, buf))
FWD(ISC_STATUS, close_blob, (ISC_STATUS* st, isc_blob_handle* blob), (st, blob))
FWD(ISC_STATUS, cancel_blob, (ISC_STATUS* st, isc_blob_handle* blob), (st, blob))
FWD(ISC_STATUS, blob_info,
    (ISC_STATUS* st, isc_blob_handle* blob, short ilen, const ISC_SCHAR* items, short blen,
     ISC_SCHAR* buf),
    (st, blob, ilen, items, blen, buf))
FWD(ISC_LONG, sqlcode, (const ISC_STATUS* st), (st))
FWD(ISC_LONG, interprete, (ISC_SCHAR* buf, ISC_STATUS** st), (buf, st))
FWD(ISC_LONG, vax_integer, (const ISC_SCHAR* p, short len), (p, len))
FWD(ISC_INT64, portable_integer, (const ISC_UCHAR* p, short len), (p, len))

ISC_LONG WINAPI fbb_interpret(ISC_SCHAR* buf, unsigned int size, const ISC_STATUS** st) {
  /* Written by hand because FWD would paste isc_ into the pointer name. st is the address of the
     caller's own pointer, which the client moves forward, so repeated calls walk through the
     messages of one status vector. */
  return p_fb_interpret(buf, size, st);
}

/* Also outside FWD, for its fb_ prefix and because it returns nothing. */
void WINAPI fbb_sqlstate(char* state, const ISC_STATUS* st) { p_fb_sqlstate(state, st); }

void WINAPI fbb_sql_interprete(short code, ISC_SCHAR* buf, short len) {
  /* FWD puts a return in front of the call, which does not suit a void function, so this body is
     spelled out. */
  p_isc_sql_interprete(code, buf, len);
}

/* Up to 16 databases per transaction, the client's own limit. */
typedef struct {
  /* isc_start_multiple receives an array of these as void*, so the compiler can't check the
     layout. It must stay pointer, 4-byte length, pointer: 12 bytes per database on i386, without
     padding. */
  isc_db_handle* db;
  ISC_LONG tpb_len;
  const ISC_SCHAR* tpb;
} teb_t;

/* A variadic function can't be __stdcall, because the callee doesn't know how many bytes to pop;
   WINAPIV leaves that to the caller. The variable arguments can't be forwarded as they are either,
   so they are gathered into an array for isc_start_multiple, which does the same work. */
ISC_STATUS WINAPIV fbb_start_transaction(ISC_STATUS* st, isc_tr_handle* tr, short count, ...) {
  teb_t teb[16];
  va_list ap;
  int i;
  /* Tested before any argument is read, because count alone limits the writes into teb. 16 fills
     the array exactly and 17 is refused; 0 skips the loop and leaves the outcome to the client. */
  if (count < 0 || count > 16) {
    /* Builds the smallest error vector by hand: a marker that a code follows, the code, and the
       end mark. Callers then see this failure in the same form as one reported by the client. */
    st[0] = isc_arg_gds;
    st[1] = isc_max_db_per_trans_allowed;
    st[2] = isc_arg_end;
    return st[1];
  }
  va_start(ap, count);
  for (i = 0; i < count; i++) {
    /* Each database takes three arguments, always in this order. With count 1 and the arguments
       &db, 5, tpb, the loop runs once and teb[0] becomes {&db, 5, tpb}. Reading them in another
       order would shift everything that follows. */
    teb[i].db = va_arg(ap, isc_db_handle*);
    teb[i].tpb_len = va_arg(ap, ISC_LONG);
    teb[i].tpb = va_arg(ap, const ISC_SCHAR*);
  }
  va_end(ap);
  /* teb lives on this stack frame, so it is valid only during this call. */
  return p_isc_start_multiple(st, tr, count, teb);
}

/* Dates cross through a glibc tm: the two runtimes' tm differ in size. */
static void to_win(const struct tm* t, struct win_tm* w) {
  /* Copied one field at a time: assigning through a glibc-sized struct would write past the end of
     the caller's 36 bytes. The two glibc extras are dropped. */
  w->tm_sec = t->tm_sec;
  w->tm_min = t->tm_min;
  w->tm_hour = t->tm_hour;
  w->tm_mday = t->tm_mday;
  w->tm_mon = t->tm_mon;
  w->tm_year = t->tm_year;
  w->tm_wday = t->tm_wday;
  w->tm_yday = t->tm_yday;
  w->tm_isdst = t->tm_isdst;
}

static void from_win(const struct win_tm* w, struct tm* t) {
  /* Clears the glibc-only zone fields, for which the Windows struct has no source; otherwise the
     client would receive stack leftovers in them. */
  memset(t, 0, sizeof *t);
  t->tm_sec = w->tm_sec;
  t->tm_min = w->tm_min;
  t->tm_hour = w->tm_hour;
  t->tm_mday = w->tm_mday;
  t->tm_mon = w->tm_mon;
  t->tm_year = w->tm_year;
  t->tm_wday = w->tm_wday;
  t->tm_yday = w->tm_yday;
  t->tm_isdst = w->tm_isdst;
}

/* The client fills a local glibc struct, and only the nine shared fields are then copied to the
   caller. Clearing t first means that a field the client leaves alone reaches the caller as 0, not
   as stack garbage. */
#define DECODE(kind, type)                                       \
  void WINAPI fbb_decode_##kind(const type* v, void* out) {      \
    struct tm t;                                                 \
    memset(&t, 0, sizeof t);                                     \
    p_isc_decode_##kind(v, &t);                                  \
    to_win(&t, (struct win_tm*)out);                             \
  }
/* The reverse path: the caller's struct is widened into a local one, which the client reads, and
   the encoded value goes directly into *v, whose type is the same on both sides. */
#define ENCODE(kind, type)                                       \
  void WINAPI fbb_encode_##kind(const void* in, type* v) {       \
    struct tm t;                                                 \
    from_win((const struct win_tm*)in, &t);                      \
    p_isc_encode_##kind(&t, v);                                  \
  }

/* Expands to fbb_decode_sql_date, calling p_isc_decode_sql_date. The kind must match the ending of
   a client entry in FB_FUNCS, and the type must match the one that entry takes. */
DECODE(sql_date, ISC_DATE)
DECODE(sql_time, ISC_TIME)
DECODE(timestamp, ISC_TIMESTAMP)
ENCODE(sql_date, ISC_DATE)
ENCODE(sql_time, ISC_TIME)
ENCODE(timestamp, ISC_TIMESTAMP)
