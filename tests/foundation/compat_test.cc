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

TEST(time_stamp, signal_safe_form_matches_ordinary_form)
{
    // A range of times in several zones: the signal-safe form must agree
    // with the library whenever the zone's offset is the one it cached.
    const char* zones[] = {"UTC0", "EST5", "IST-5:30", "NZST-12"};
    const char* saved = getenv("TZ");
    const std::string saved_tz = saved != nullptr ? saved : "";
    for (const char* zone : zones) {
        setenv("TZ", zone, 1);
        tzset();
        for (time_t t : {time_t(0), time_t(951782400), time_t(1700000000), time_t(1798675199), time(nullptr)}) {
            char ordinary[64];
            char safe[64];
            format_time_stamp(ordinary, sizeof ordinary, t);
            format_time_stamp_signal_safe(safe, sizeof safe, t);
            EXPECT_STREQ(ordinary, safe) << zone << " " << t;
        }
    }
    if (saved != nullptr)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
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
