/*
 * Blocks by sleeping until a fixed monotonic deadline, so that an interrupted wait resumes without
 * growing longer.
 */
#include "simdb_sleep.h"

#include <errno.h>
#include <math.h>
#include <time.h>

void simdb_sleep(double seconds)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const double whole = floor(seconds);
    deadline.tv_sec += static_cast<time_t>(whole);
    deadline.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
    // Carry: 0.75 s on top of 0.5 s is 1250000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
