/* The host's high-resolution clock over the monotonic clock of glibc. */

#include "hrtime.h"

#include <time.h>

hrtime_t gethrtime(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return static_cast<hrtime_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
