/*
 * Checks how log_initialize prepares the syslog facility and ident, and how hvagent_syslog copies
 * its messages to the trace. The ident and facility are shared state that lasts until the next
 * log_initialize, so a test calls that before it logs. To see the copy, a test also sets the trace
 * level and opens a trace file in its own directory.
 */
#include "syslog_wrapper.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <syslog.h>

#include <string>

#include "temp_dir.h"
#include "trace_guard.h"

namespace {

class syslog_test : public ::testing::Test {
protected:
    trace_guard guard;
    temp_dir dir;
    // The environment belongs to the whole process, so a value left here would reach later tests.
    void TearDown() override { unsetenv("HA_SLOGFACILITY"); }
    std::string trace_text() { return strip_time_stamps(read_file(dir.file("t"))); }
};

} // namespace

TEST_F(syslog_test, facility_comes_from_HA_SLOGFACILITY)
{
    // A name must agree exactly: lower case or a trailing blank falls back to LOG_LOCAL7. LOG_KERN
    // is 0, so 0 is a valid result and cannot stand for an unknown name.
    struct {
        const char* value; // null: unset
        int facility;
    } cases[] = {
        {nullptr, LOG_LOCAL7},        {"", LOG_LOCAL7},          {"log_daemon", LOG_LOCAL7},
        {"LOG_NOSUCH", LOG_LOCAL7},   {"LOG_DAEMON ", LOG_LOCAL7}, {"LOG_DAEMON", LOG_DAEMON},
        {"LOG_KERN", 0},              {"LOG_LOCAL0", 128},       {"LOG_CRON", LOG_CRON},
    };
    for (const auto& c : cases) {
        if (c.value == nullptr)
            unsetenv("HA_SLOGFACILITY");
        else
            setenv("HA_SLOGFACILITY", c.value, 1);
        EXPECT_EQ(log_initialize("r", "g", "t"), 1);
        EXPECT_EQ(log_facility(), c.facility) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(syslog_test, ident_names_tag_group_and_resource)
{
    log_initialize("res", "grp", "QELNnudb.rdbmon.monitor");
    EXPECT_STREQ(log_ident(), "HV[QELNnudb.rdbmon.monitor]:grp:res");
    log_initialize(nullptr, nullptr, nullptr);
    EXPECT_STREQ(log_ident(), "HV[??]:??:??");
    log_initialize("", "", "QELNnudb.rdbmon.action_file");
    EXPECT_STREQ(log_ident(), "HV[QELNnudb.rdbmon.action_file]::");
    const std::string huge(3000, 'r');
    log_initialize(huge.c_str(), "g", "t");
    // The cut falls in the resource: "HV[t]:g:" takes 8 characters, which leaves 1015 of the 3000.
    EXPECT_EQ(std::string(log_ident()).size(), 1023u);
}

TEST_F(syslog_test, message_is_copied_to_the_trace_behind_the_ident)
{
    trace::trace_level = 1;
    trace::open_trace_file(dir.file("t").c_str());
    log_initialize("res", "grp", "QELNnudb.rdbmon.monitor");
    hvagent_syslog(LOG_ERR, "Error reading file %s", "/x/y");
    log_initialize("res", "grp", "QELNnudb.rdbmon.online_check");
    hvagent_syslog(LOG_NOTICE, "code (%d)", 7);
    EXPECT_EQ(trace_text(),
              "HV[QELNnudb.rdbmon.monitor]:grp:res: Error reading file /x/y\n"
              "HV[QELNnudb.rdbmon.online_check]:grp:res: code (7)\n");
}

TEST_F(syslog_test, no_copy_at_level_zero)
{
    trace::trace_level = 0;
    trace::open_trace_file(dir.file("t").c_str());
    log_initialize("r", "g", "t");
    hvagent_syslog(LOG_INFO, "RDBMS probe successful");
    EXPECT_EQ(trace_text(), "");
}

TEST_F(syslog_test, trace_copy_is_cut_at_1023_characters)
{
    trace::trace_level = 1;
    trace::open_trace_file(dir.file("t").c_str());
    log_initialize("r", "g", "t");
    const std::string prefix = "HV[t]:g:r: ";
    const std::string body(2000, 'm');
    hvagent_syslog(LOG_ERR, "%s", body.c_str());
    // The limit covers the ident but not the newline: 11 characters of prefix and 1012 of the body
    // remain.
    const std::string expected = (prefix + body).substr(0, 1023) + "\n";
    EXPECT_EQ(trace_text(), expected);
}

TEST_F(syslog_test, percent_m_names_the_callers_error)
{
    trace::trace_level = 1;
    trace::open_trace_file(dir.file("t").c_str());
    log_initialize("r", "g", "t");
    // Set just before the call, since %m reads errno. The call must also leave it unchanged for
    // its caller.
    errno = ENOENT;
    hvagent_syslog(LOG_ERR, "pipe() failed with %m");
    EXPECT_EQ(trace_text(), "HV[t]:g:r: pipe() failed with No such file or directory\n");
    EXPECT_EQ(errno, ENOENT);
}
