/*
 * Checks how dbms_resource gets its settings: timeouts, counts and intervals from resource
 * properties, delay and restart type from environment variables, and defaults where nothing usable
 * is found. Each test prepares the properties or the environment first and then constructs the
 * object, whose fields are compared at once. The trace file opened by the fixture shows what the
 * fields alone cannot, such as why a value was refused, and validate() tells whether the settings
 * are accepted.
 */
#include "dbms_resource.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "monitor_fixture.h"
#include "temp_dir.h"
#include "trace_guard.h"
#include "utility.h"

namespace {

class dbms_resource_test : public ::testing::Test {
protected:
    trace_guard guard;
    temp_dir dir;
    hvapi_state framework; // a framework that knows no resource

    void SetUp() override
    {
        // A value inherited from the shell that started the tests would override the expected
        // defaults.
        unsetenv("MONITOR_DELAY");
        unsetenv("RESTART_TYPE");
        trace::trace_level = 2;
        trace::open_trace_file(dir.file("trace").c_str());
        utility::open_resource("res", "grp"); // the names later reads open
    }
    void TearDown() override
    {
        unsetenv("MONITOR_DELAY");
        unsetenv("RESTART_TYPE");
    }
    /* The resource res of group grp with these property lines. */
    void properties(const std::string& lines)
    {
        const std::string group = framework.path() + "/groups/grp";
        // With -p an existing folder is no error, so a loop can call this for each case and
        // replace the earlier lines.
        ASSERT_EQ(system(("mkdir -p '" + group + "'").c_str()), 0);
        write_file(group + "/res", lines);
    }
    std::string trace_text() const { return strip_time_stamps(read_file(dir.file("trace"))); }
    bool traced(const std::string& text) const { return trace_text().find(text) != std::string::npos; }
};

const char invalid_line[] = "RESTART_TYPE environment variable contains invalid value: ";

} // namespace

TEST_F(dbms_resource_test, defaults_when_nothing_can_be_read)
{
    dbms_resource r("res", "type", "grp");
    EXPECT_EQ(r.probe_interval, 60);
    EXPECT_EQ(r.probe_timeout, 90);
    EXPECT_EQ(r.retry_count, 2);
    EXPECT_EQ(r.connect_cycle, 10);
    EXPECT_EQ(r.monitor_delay, 0);
    EXPECT_EQ(r.restart_type, 0);
    EXPECT_STREQ(r.custom_action_file, "");
    // An unset variable gives type 0 without the invalid-value line, unlike a variable set to an
    // empty string.
    EXPECT_TRUE(traced("RESTART_TYPE is set to: 0\n"));
    EXPECT_FALSE(traced(invalid_line));
    EXPECT_EQ(r.validate(), 0);
}

TEST_F(dbms_resource_test, settings_from_the_resource_properties)
{
    // The 0 and the -1 are kept as given, not replaced by defaults, and validate() accepts both.
    properties("extension PROBE_TIMEOUT integer 30\n"
               "extension CONNECT_CYCLE integer 0\n"
               "standard Thorough_probe_interval integer 120\n"
               "standard Retry_count integer -1\n");
    dbms_resource r("res", "type", "grp");
    EXPECT_EQ(r.probe_timeout, 30);
    EXPECT_EQ(r.connect_cycle, 0);
    EXPECT_EQ(r.probe_interval, 120);
    EXPECT_EQ(r.retry_count, -1);
    EXPECT_EQ(r.validate(), 0);
}

TEST_F(dbms_resource_test, a_probe_timeout_of_another_type_keeps_the_default)
{
    // The timeout counts only as an extension property of type integer; a wrong type or kind
    // leaves 90.
    for (const char* line : {"extension PROBE_TIMEOUT string 30\n", "extension PROBE_TIMEOUT boolean TRUE\n",
                             "standard PROBE_TIMEOUT integer 30\n"}) {
        properties(line);
        dbms_resource r("res", "type", "grp");
        EXPECT_EQ(r.probe_timeout, 90) << line;
    }
}

TEST_F(dbms_resource_test, monitor_delay_from_the_environment)
{
    // Leading blanks and a sign are accepted and reading stops at the first other character, so
    // "45s" gives 45 and "7 8" gives 7. Negative values and text without a leading number give 0.
    struct {
        const char* value;
        long delay;
    } cases[] = {
        {"30", 30}, {"  +45", 45}, {"45s", 45}, {"-30", 0}, {"abc", 0}, {"", 0}, {" -0", 0}, {"7 8", 7},
    };
    for (const auto& c : cases) {
        setenv("MONITOR_DELAY", c.value, 1);
        dbms_resource r("res", "type", "grp");
        EXPECT_EQ(r.monitor_delay, c.delay) << "'" << c.value << "'";
    }
}

TEST_F(dbms_resource_test, restart_type_from_the_environment)
{
    // The whole value must match, in upper or lower case, so one trailing blank makes it invalid.
    // Type 0 stands for both the group restart and an invalid value; only the trace tells them
    // apart.
    struct {
        const char* value;
        int type;
        bool invalid;
    } cases[] = {
        {"RESOURCE_RESTART", 1, false},       {"resource_restart", 1, false},
        {"Resource_Restart", 1, false},       {"RESOURCE_GROUP_RESTART", 0, false},
        {"resource_group_Restart", 0, false}, {"", 0, true},
        {"RESOURCE_RESTART ", 0, true},       {"restart", 0, true},
    };
    for (const auto& c : cases) {
        // Emptied so that a line traced for an earlier case cannot satisfy this one.
        write_file(dir.file("trace"), "");
        setenv("RESTART_TYPE", c.value, 1);
        dbms_resource r("res", "type", "grp");
        EXPECT_EQ(r.restart_type, c.type) << "'" << c.value << "'";
        EXPECT_EQ(traced(std::string(invalid_line) + c.value +
                         ". Using default value RESOURCE_GROUP_RESTART\n"),
                  c.invalid)
            << trace_text();
        EXPECT_TRUE(traced("RESTART_TYPE is set to: " + std::to_string(c.type) + "\n"));
    }
}

/* Settings with which the monitor could not watch the database: no probe
   could be answered in time, or no online probe would ever run. */
TEST_F(dbms_resource_test, settings_that_leave_the_monitor_blind_fail_validation)
{
    struct settings_case {
        const char* probe_timeout;
        const char* connect_cycle;
        const char* refused; /* the logged reason, null when valid */
    };
    // The limits are tested from both sides: a timeout of 1 is the smallest accepted, and a cycle
    // may be 0 but not -1.
    const settings_case cases[] = {
        {"-5", "10", "Initialization error. PROBE_TIMEOUT is negative\n"},
        {"-1", "0", "Initialization error. PROBE_TIMEOUT is negative\n"},
        {"0", "10", "Initialization error. PROBE_TIMEOUT is 0\n"},
        {"1", "10", nullptr},
        {"90", "0", nullptr},
        {"90", "-1", "Initialization error. CONNECT_CYCLE is negative\n"},
    };
    for (const settings_case& c : cases) {
        SCOPED_TRACE(std::string("PROBE_TIMEOUT ") + c.probe_timeout + ", CONNECT_CYCLE " + c.connect_cycle);
        write_file(dir.file("trace"), "");
        properties(std::string("extension PROBE_TIMEOUT integer ") + c.probe_timeout +
                   "\nextension CONNECT_CYCLE integer " + c.connect_cycle + "\n");
        dbms_resource r("res", "type", "grp");
        // A refused value still stays in the field: -5 is not replaced by the default 90, and
        // validate() is what rejects it.
        EXPECT_EQ(r.probe_timeout, atol(c.probe_timeout));
        EXPECT_EQ(r.connect_cycle, atoi(c.connect_cycle));
        EXPECT_EQ(r.validate(), c.refused != nullptr ? 1 : 0);
        if (c.refused != nullptr)
            EXPECT_TRUE(traced(c.refused)) << trace_text();
        else
            EXPECT_FALSE(traced("Initialization error.")) << trace_text();
    }
}
