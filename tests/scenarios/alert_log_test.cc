/* The alert log as database administrators rotate it, against the real
   monitor with the example default action file: a line written after the
   rotation, and a line written to the old log just before it, are each
   acted on by the next scan. The monitor is held stopped while the log is
   rotated, so that the line before the rotation is surely still unread. */

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "scenario.h"
#include "text_search.h"

namespace {

const char* const old_line = "ORA-00600: internal error code, arguments: [4194]";
const char* const new_line = "ORA-07445: exception encountered: core dump [kgllkdl]";
const char* const old_detected =
    "Fault monitor detected error LOG_SCAN_ERROR: <ORA-00600> DEFAULT Action=NONE : Internal error in the alert "
    "log; see the server's trace files";
const char* const new_detected =
    "Fault monitor detected error LOG_SCAN_ERROR: <ORA-07445> DEFAULT Action=NONE : A server process hit an "
    "exception; see the server's trace files";
const char* const scanning = "** Scanning log file ----";

struct rotation {
    const char* name;
    bool log_at_start;                 /* the alert log exists when the monitor starts */
    bool old_line_kept;                /* the line just before the rotation can still be read */
    std::function<void(scenario&)> rotate;
    const char* traced;                /* the reader's trace line for the switch */
};

void copy_file(const std::string& from, const std::string& to)
{
    write_file(to, read_file(from));
}

const rotation rotations[] = {
    {"rename_and_create", true, true,
     [](scenario& s) {
         ASSERT_EQ(rename(s.file("db/alert.log").c_str(), s.file("db/alert.log.1").c_str()), 0);
         write_file(s.file("db/alert.log"), "");
     },
     " was replaced: reading the new file from its start"},
    /* What is written between the copy and the truncation is gone for
       every reader; the old line is in the copy only. */
    {"copy_and_truncate", true, false,
     [](scenario& s) {
         copy_file(s.file("db/alert.log"), s.file("db/alert.log.1"));
         ASSERT_EQ(truncate(s.file("db/alert.log").c_str(), 0), 0);
     },
     " was truncated: reading it from its start"},
    {"created_after_start_up", false, false, [](scenario&) {}, " appeared: reading it from its start"},
};

void PrintTo(const rotation& r, std::ostream* out)
{
    *out << r.name;
}

class alert_log_rotation : public testing::TestWithParam<rotation> {};

TEST_P(alert_log_rotation, the_next_scan_acts_on_the_new_log)
{
    const rotation& r = GetParam();
    scenario s;
    const std::string log = s.file("db/alert.log");
    if (!r.log_at_start) {
        ASSERT_EQ(unlink(log.c_str()), 0);
    }
    s.start_monitor();
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    if (r.log_at_start) {
        /* Text that the monitor has read, so that a truncation leaves the
           log shorter than the position reached. */
        s.simdbctl({"alert", "Thread 1 advanced to log sequence 41 (LGWR switch)",
                    "Thread 1 advanced to log sequence 42 (LGWR switch)"});
        ASSERT_TRUE(s.wait_trace("log message: Thread 1 advanced to log sequence 41", 0, patience)) << s.trace();
    } else {
        EXPECT_TRUE(s.wait_trace("Alert log " + log + " is missing or not a regular file: looking for it at each scan",
                                 0, patience));
    }
    size_t events_before = s.events().size();

    ASSERT_EQ(kill(s.monitor(), SIGSTOP), 0);
    size_t from = s.trace().size();
    if (r.log_at_start)
        s.simdbctl({"alert", old_line});
    r.rotate(s);
    s.simdbctl({"alert", new_line});
    ASSERT_EQ(kill(s.monitor(), SIGCONT), 0);

    ASSERT_TRUE(s.wait_trace(new_detected, from, patience)) << s.trace().substr(from);
    std::string after = s.trace().substr(from);
    EXPECT_NE(after.find("Alert log " + log + r.traced), std::string::npos) << after;
    /* Acted on by the first scan after the monitor went on: the cycle it
       was stopped in, or else the next one. */
    size_t first_scan = after.find(scanning);
    size_t second_scan = first_scan == std::string::npos ? first_scan : after.find(scanning, first_scan + 1);
    EXPECT_LT(after.find(new_detected), second_scan) << after;
    if (r.old_line_kept) {
        EXPECT_LT(after.find(old_detected), after.find(new_detected)) << after;
    }
    /* Both entries only log; nothing is asked of the framework. */
    EXPECT_EQ(s.events().size(), events_before);

    /* The monitor goes on with the new log. */
    size_t later = s.trace().size();
    s.simdbctl({"alert", old_line});
    EXPECT_TRUE(s.wait_trace(old_detected, later, patience)) << s.trace().substr(later);
}

INSTANTIATE_TEST_SUITE_P(scenarios, alert_log_rotation, testing::ValuesIn(rotations),
                         [](const testing::TestParamInfo<rotation>& info) { return info.param.name; });

} // namespace
