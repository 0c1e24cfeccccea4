/* The trace time stamp "%b %d %T ": the ordinary formatter over the C
   library, and a signal-safe one that does the same arithmetic itself. */

#include "time_stamp.h"

#include <signal.h>
#include <string.h>

namespace {

// The zone offset and month name that format_time_stamp last saw. Only
// format_time_stamp writes it (through record); both formatters read
// caches[current_cache]: the ordinary one to see whether anything changed,
// the signal-safe one in place of the zone data and the locale, which a
// handler may not touch. A writer fills the slot that is not current and
// then flips current_cache, so a handler that interrupts it reads a whole
// slot.
struct stamp_cache {
    long utc_offset;
    int month;
    char month_name[16];
};
stamp_cache caches[2] = {{0, -1, ""}, {0, -1, ""}};
volatile sig_atomic_t current_cache = 0;

const char* const c_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void record(const struct tm& tm)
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
    current_cache = next;
}

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void civil_from_days(long z, int* month, int* day)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 2 : mp - 10); /* 0 = January */
}

// Writes value as two digits and then the separator; returns the next place.
char* put_two_digits(char* out, int value, char separator)
{
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    out[2] = separator;
    return out + 3;
}

} // namespace

size_t format_time_stamp(char* buf, size_t size, time_t t)
{
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr)
        return 0;
    record(tm);
    return strftime(buf, size, "%b %d %T ", &tm);
}

size_t format_time_stamp_signal_safe(char* buf, size_t size, time_t t)
{
    const stamp_cache& cache = caches[current_cache];
    const long local = static_cast<long>(t) + cache.utc_offset;
    long days = local / 86400;
    long secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        days -= 1;
    }
    int month = 0;
    int day = 0;
    civil_from_days(days, &month, &day);
    const char* name = (month == cache.month && cache.month_name[0] != '\0')
                           ? cache.month_name
                           : c_month_names[month];
    const size_t name_len = strlen(name);
    const size_t len = name_len + 13; /* " dd hh:mm:ss " */
    if (size < len + 1)
        return 0;
    memcpy(buf, name, name_len);
    char* p = buf + name_len;
    *p++ = ' ';
    p = put_two_digits(p, day, ' ');
    p = put_two_digits(p, static_cast<int>(secs / 3600), ':');
    p = put_two_digits(p, static_cast<int>(secs / 60 % 60), ':');
    p = put_two_digits(p, static_cast<int>(secs % 60), ' ');
    *p = '\0';
    return len;
}
