#ifndef COMPAT_RESOLVEPATH_H
#define COMPAT_RESOLVEPATH_H

/* The host's resolvepath: a path with its links, "." and ".." resolved. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Resolves path (symbolic links, "." and "..") into buf of bufsiz bytes;
   returns the number of bytes stored, without a terminator, or -1 with errno
   set. A result that does not fit fails with ENAMETOOLONG. */
int resolvepath(const char* path, char* buf, size_t bufsiz);

#ifdef __cplusplus
}
#endif

#endif
