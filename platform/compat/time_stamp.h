#ifndef COMPAT_TIME_STAMP_H
#define COMPAT_TIME_STAMP_H

/* The time stamp that opens every trace line: local time as "%b %d %T ",
   from ordinary code and from a signal handler. */

#include <stddef.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Formats t as local time with the pattern "%b %d %T " into buf (size bytes,
   at least 17 are needed); returns the length written, 0 when it fails. It
   also records the month name and the offset from UTC that it saw, for
   format_time_stamp_signal_safe. */
size_t format_time_stamp(char* buf, size_t size, time_t t);

/* The same, safe in a signal handler: no locks, no allocation. It uses the
   month name and the offset from UTC that the last format_time_stamp call
   recorded (C locale names and UTC before any call). */
size_t format_time_stamp_signal_safe(char* buf, size_t size, time_t t);

#ifdef __cplusplus
}
#endif

#endif
