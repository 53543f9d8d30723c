/* The floor of a direct fetch (bench/direct_floor.c). */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fetches every row of sql with its blobs; 0 on success, otherwise 1 with
   the server's message in err. */
int carvina_direct_floor(const char* dsn, const char* user, const char* password, const char* sql,
                         long* rows, long* blobs, char* err, size_t errlen);

/* The same with the blobs read as the module reads them with `readers`
   further attachments (0: every blob in line, as above). */
int carvina_direct_floor_readers(const char* dsn, const char* user, const char* password, const char* sql,
                                 int readers, long* rows, long* blobs, char* err, size_t errlen);

#ifdef __cplusplus
}
#endif
