#ifndef COMPAT_HRTIME_H
#define COMPAT_HRTIME_H

/* The host's high-resolution clock: nanoseconds that do not follow changes
   of the time of day. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t hrtime_t;

/* Nanoseconds of the monotonic clock; 0 when it cannot be read. */
hrtime_t gethrtime(void);

#ifdef __cplusplus
}
#endif

#endif
