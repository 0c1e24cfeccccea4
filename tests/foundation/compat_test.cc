// The host calls of the compat layer: the clock, the trace time stamp and
// resolvepath.

#include "compat.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

TEST(time_stamp, has_month_day_time_and_a_blank)
{
    char buf[64];
    const time_t t = time(nullptr);
    const size_t n = format_time_stamp(buf, sizeof buf, t);
    ASSERT_EQ(n, strlen(buf));
    EXPECT_EQ(n, 16u);
    EXPECT_TRUE(starts_with_time_stamp(buf)) << buf;
}

namespace {

// Sets TZ for one test and puts the process's zone back afterwards.
class zone_guard {
public:
    zone_guard()
    {
        const char* tz = getenv("TZ");
        had_tz = tz != nullptr;
        saved = had_tz ? tz : "";
    }
    ~zone_guard()
    {
        if (had_tz)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void set(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool had_tz;
    std::string saved;
};

std::string ordinary_stamp(time_t t)
{
    char buf[64];
    format_time_stamp(buf, sizeof buf, t);
    return buf;
}

std::string signal_safe_stamp(time_t t)
{
    char buf[64];
    format_time_stamp_signal_safe(buf, sizeof buf, t);
    return buf;
}

} // namespace

TEST(time_stamp, signal_safe_form_matches_ordinary_form)
{
    // A range of times in several zones: the signal-safe form must agree
    // with the library whenever the zone's offset is the one it cached.
    zone_guard zone;
    for (const char* name : {"UTC0", "EST5", "IST-5:30", "NZST-12"}) {
        zone.set(name);
        for (time_t t : {time_t(0), time_t(951782400), time_t(1700000000), time_t(1798675199), time(nullptr)}) {
            const std::string ordinary = ordinary_stamp(t);
            EXPECT_EQ(ordinary, signal_safe_stamp(t)) << name << " " << t;
        }
    }
}

TEST(time_stamp, signal_safe_form_keeps_the_zone_of_the_last_ordinary_call)
{
    // A handler may not read the zone data: it goes on with the offset that
    // the last ordinary stamp saw, until the next ordinary stamp.
    const time_t t = 1700000000; // Nov 14 22:13:20 UTC
    zone_guard zone;
    zone.set("UTC0");
    EXPECT_EQ(ordinary_stamp(t), "Nov 14 22:13:20 ");
    zone.set("EST5");
    EXPECT_EQ(signal_safe_stamp(t), "Nov 14 22:13:20 ");
    EXPECT_EQ(ordinary_stamp(t), "Nov 14 17:13:20 ");
    EXPECT_EQ(signal_safe_stamp(t), "Nov 14 17:13:20 ");
}

TEST(time_stamp, too_small_buffer_gives_zero)
{
    char buf[8];
    EXPECT_EQ(format_time_stamp_signal_safe(buf, sizeof buf, 0), 0u);
}

TEST(hrtime, is_monotonic_nanoseconds)
{
    const hrtime_t a = gethrtime();
    usleep(2000);
    const hrtime_t b = gethrtime();
    EXPECT_GE(b - a, 2000000);
    EXPECT_LT(b - a, 2000000000);
}

TEST(resolvepath, resolves_links_and_dots_without_terminator)
{
    temp_dir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.file("real").c_str(), dir.file("link").c_str()), 0);
    char resolved_dir[4096];
    ASSERT_NE(realpath(dir.file("real").c_str(), resolved_dir), nullptr);

    char buf[4096];
    memset(buf, 'x', sizeof buf);
    const std::string query = dir.file("link") + "/../link/.";
    const int n = resolvepath(query.c_str(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, n), std::string(resolved_dir));
    EXPECT_EQ(buf[n], 'x'); // no terminator written
}

TEST(resolvepath, failures_set_errno)
{
    char buf[16];
    errno = 0;
    EXPECT_EQ(resolvepath("/no/such/path/anywhere", buf, sizeof buf), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(resolvepath("/usr/lib/../share/../include", buf, 4), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}
