/*
 * Reads a monotonic clock, formats trace time stamps and resolves paths. The ordinary formatter
 * asks the C library for local time and leaves the UTC offset and month name in a two-slot cache.
 * The signal-safe formatter takes both from there and does the calendar arithmetic itself, since
 * localtime_r and strftime may not be called in a handler. Until the ordinary one has run, it
 * therefore writes UTC and English month names.
 */
#include "compat.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

hrtime_t gethrtime(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return static_cast<hrtime_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

// What the last format_time_stamp saw, for the signal-safe variant. Two
// slots, so that a handler never reads a slot that is being written.
struct stamp_cache {
    long utc_offset;
    int month;
    char month_name[16];
};
stamp_cache caches[2] = {{0, -1, ""}, {0, -1, ""}};
volatile sig_atomic_t current_cache = 0;

const char* const c_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void remember(const struct tm& tm)
{
    const stamp_cache& now = caches[current_cache];
    if (now.utc_offset == tm.tm_gmtoff && now.month == tm.tm_mon)
        return;
    const int next = !current_cache;
    stamp_cache& slot = caches[next];
    slot.utc_offset = tm.tm_gmtoff;
    slot.month = tm.tm_mon;
    if (strftime(slot.month_name, sizeof slot.month_name, "%b", &tm) == 0)
        slot.month_name[0] = '\0';
    // The index moves last: a handler that interrupts the filling above still picks the old,
    // complete slot.
    current_cache = next;
}

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void civil_from_days(long z, int* month, int* day)
{
    // Shifts the epoch to 0000-03-01, so a leap day ends its year. Day 0 gives era 4, doe 135080,
    // yoe 369, doy 306 and mp 10, which is January 1.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 2 : mp - 10); /* 0 = January */
}

void two_digits(char* out, int value)
{
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

} // namespace

size_t format_time_stamp(char* buf, size_t size, time_t t)
{
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr)
        return 0;
    remember(tm);
    return strftime(buf, size, "%b %d %T ", &tm);
}

size_t format_time_stamp_signal_safe(char* buf, size_t size, time_t t)
{
    const stamp_cache& cache = caches[current_cache];
    const long local = static_cast<long>(t) + cache.utc_offset;
    long days = local / 86400;
    long secs = local % 86400;
    // Division truncates toward zero, so a time before 1970 needs a borrow: local -1 becomes day
    // -1, second 86399, or Dec 31 23:59:59.
    if (secs < 0) {
        secs += 86400;
        days -= 1;
    }
    int month = 0;
    int day = 0;
    civil_from_days(days, &month, &day);
    // The cached name holds only for its own month; after a month change the English name serves
    // until the ordinary formatter runs again.
    const char* name = (month == cache.month && cache.month_name[0] != '\0')
                           ? cache.month_name
                           : c_month_names[month];
    const size_t name_len = strlen(name);
    const size_t len = name_len + 13; /* " dd hh:mm:ss " */
    // The extra byte is for the NUL; on 0 buf is untouched.
    if (size < len + 1)
        return 0;
    memcpy(buf, name, name_len);
    char* p = buf + name_len;
    *p++ = ' ';
    two_digits(p, day);
    p += 2;
    *p++ = ' ';
    two_digits(p, static_cast<int>(secs / 3600));
    p += 2;
    *p++ = ':';
    two_digits(p, static_cast<int>(secs / 60 % 60));
    p += 2;
    *p++ = ':';
    two_digits(p, static_cast<int>(secs % 60));
    p += 2;
    *p++ = ' ';
    *p = '\0';
    return len;
}

int resolvepath(const char* path, char* buf, size_t bufsiz)
{
    char resolved[PATH_MAX];
    if (path == nullptr || buf == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (realpath(path, resolved) == nullptr)
        return -1;
    const size_t len = strlen(resolved);
    if (len > bufsiz || len > static_cast<size_t>(INT_MAX)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // No NUL is appended, so a path of exactly bufsiz bytes fits and the caller must go by the
    // returned length.
    memcpy(buf, resolved, len);
    return static_cast<int>(len);
}
