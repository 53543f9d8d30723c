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

#ifdef __cplusplus
}
#endif
