#ifndef COMPAT_COMPAT_H
#define COMPAT_COMPAT_H

/* Host calls that the programs use and that Linux spells differently. */

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nanoseconds of a clock that does not follow changes of the time of day. */
typedef int64_t hrtime_t;
hrtime_t gethrtime(void);

/* Formats t as local time with the pattern "%b %d %T " into buf (size bytes,
   at least 17 are needed); returns the length written, 0 when it fails. */
size_t format_time_stamp(char* buf, size_t size, time_t t);

/* The same, safe in a signal handler: no locks, no allocation. It uses the
   month names and the offset from UTC that the last format_time_stamp call
   saw (C locale names and UTC before any call). */
size_t format_time_stamp_signal_safe(char* buf, size_t size, time_t t);

/* Resolves path (symbolic links, "." and "..") into buf of bufsiz bytes;
   returns the number of bytes stored, without a terminator, or -1 with errno
   set. A result that does not fit fails with ENAMETOOLONG. */
int resolvepath(const char* path, char* buf, size_t bufsiz);

#ifdef __cplusplus
}
#endif

#endif
