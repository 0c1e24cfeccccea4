/* take_action and the requests it makes of the simulated cluster framework,
   with a real probe child for the actions that stop it. */

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbms_monitor.h"
#include "hvapi.h"
#include "loop_support.h"
#include "utility.h"

namespace {

// Fixture for tests that call take_action directly, without running the monitor loop. A test loads
// an action table, picks an entry as current_action_entry, calls take_action, and then compares
// the requests recorded by fw and the lines in the trace file.
class actions_test : public monitor_fixture {
protected:
    framework fw;

    // The trace file has to be open before a test acts, because traced() and trace_text() read
    // their evidence back from it.
    void SetUp() override
    {
        trace_to_file(2);
        utility::open_resource("res", "grp");
    }

    /* Loads text into the table of m as the default (or custom) file. */
    void load(dbms_monitor& m, const std::string& text, bool custom = false)
    {
        // The two kinds of table go to different paths, so a test can load both into one monitor
        // without overwriting the first file.
        const std::string path = dir.file(custom ? "custom_actions" : "default_actions");
        write_file(path, text);
        // A failing ASSERT here leaves only this helper; the calling test carries on with whatever
        // table it has.
        ASSERT_EQ(m.actions->load_file(path.c_str(), custom ? TRUE : FALSE), 0);
    }

    /* Empties the trace file; the next lines start it afresh. */
    void clear_trace() { ASSERT_EQ(truncate(dir.file("trace").c_str(), 0), 0); }


    /* Events since the first count of them. */
    std::vector<std::string> events_since(size_t first) const
    {
        // The local copy gives both iterators below the same vector. The index is capped at its
        // size, so a first beyond the end yields an empty list instead of an invalid range.
        const std::vector<std::string> all = fw.events();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(first, all.size())), all.end());
    }
};

// Builds the trace text expected after a control request. The code is turned into words by
// hvapi_strerror, so a test passes the code it expects the request to have returned, 0 for
// success.
std::string failed_message(const char* tag, int code)
{
    return std::string("hvapi_control ") + tag + " failed. error " + hvapi_strerror(code);
}

// Runs each action through table lookup and take_action with a live child. With retry_count 2, one
// earlier restart leads to a plain RESTART, while two reach the limit and put a GIVEOVER in front
// of it. NONE, STOP and EXEC make no request and leave the child running.
TEST_F(actions_test, each_action_makes_its_requests_in_order_and_stops_the_child_when_it_restarts)
{
    struct action_case {
        const char* action;
        int retry_count;
        int rg_restarts;
        std::vector<std::string> events;
        bool child_stopped;
        bool limit_exceeded_logged;
    };
    const std::vector<action_case> cases = {
        {"NONE", 2, 0, {}, false, false},
        // A give-over never consults the limit, even one that would be exceeded.
        {"SWITCH", 0, 5, {"status 2 \"\"", "control GIVEOVER", "status 2 \"\"", "control RESTART"}, true, false},
        {"RESTART", 2, 1, {"status 2 \"\"", "control RESTART"}, true, false},
        {"RESTART", 2, 2, {"status 2 \"\"", "control GIVEOVER", "status 2 \"\"", "control RESTART"}, true, true},
        {"STOP", 2, 0, {}, false, false},
        {"EXEC", 2, 0, {}, false, false},
    };
    for (const action_case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " with rg restarts " + std::to_string(c.rg_restarts));
        // Without this, lines from the previous case would satisfy the traced() checks and upset
        // the line counts below.
        clear_trace();
        fw.set_standard("Num_rg_restarts", c.rg_restarts);
        // fw outlives the cases and keeps adding to its event list, so each case compares only
        // what was recorded after this point.
        const size_t before = fw.events().size();

        scripted_monitor m;
        use(m);
        m.monitored_resource->retry_count = c.retry_count;
        load(m, entry("DBMS_ERROR", "1034", c.action, "database is down"));
        const pid_t child = m.create_child();
        ASSERT_GT(child, 0);

        m.last_error.set(DBMS_ERROR, 1034);
        // The lookup comes before next(), which then hands out the matching entry. The result is 1
        // because the table holds a single entry for this error.
        ASSERT_EQ(m.actions->match_error(DBMS_ERROR, 1034, CONNECT), 1);
        m.current_action_entry = m.actions->next();
        m.take_action();

        EXPECT_EQ(events_since(before), c.events);
        EXPECT_TRUE(traced(std::string("Fault monitor detected error DBMS_ERROR: 1034 DEFAULT Action=") +
                           c.action + " : database is down"));
        EXPECT_FALSE(traced("Taking action specified in Custom_action_file."));
        EXPECT_EQ(traced("Retry_count exceeded in Retry_interval"), c.limit_exceeded_logged);
        // The "failed" message follows every control request, success or not.
        const std::string text = trace_text();
        // Each control request should bring one announcement and one "failed" line. For RESTART
        // with 2 restarts that is one "Switching over" plus one "Restarting using" against two
        // "failed" lines; for NONE both sides are 0.
        EXPECT_EQ(lines_with(text, " failed. error ").size(), lines_with(text, "Restarting using").size() +
                                                                   lines_with(text, "Switching over").size());
        for (const std::string& e : c.events) {
            if (e == "control GIVEOVER") {
                EXPECT_TRUE(traced(failed_message("GIVEOVER", 0)));
            }
            if (e == "control RESTART") {
                EXPECT_TRUE(traced(failed_message("RESTART", 0)));
            }
        }
        // STOP merely raises this flag; the child is still alive afterwards, as the else branch
        // below checks.
        EXPECT_EQ(m.stop_requested, std::string(c.action) == "STOP" ? 1 : 0);

        if (c.child_stopped) {
            // take_action resets child_pid to -1, which is why the pid was saved in child
            // beforehand: it is the one handle left for checking that the process really ended.
            EXPECT_EQ(m.child_pid, -1);
            EXPECT_TRUE(wait_until_gone(child));
        } else {
            EXPECT_EQ(m.child_pid, child);
            EXPECT_TRUE(m.child_running());
            // These actions leave the child alone, so the test ends it itself and no process is
            // carried into the next case.
            m.stop_child();
            EXPECT_TRUE(wait_until_gone(child));
        }
    }
}

// Checks which counter is compared with retry_count, and that the limit is reached at equality: 1
// restart against 2 is allowed, 2 against 2 is exceeded. An exceeded limit adds a GIVEOVER before
// the restart but does not replace it.
TEST_F(actions_test, restart_limit_follows_the_retry_count_and_the_framework_count_of_the_restart_type)
{
    struct limit_case {
        int retry_count;
        // 1 selects Num_resource_restarts and the RESOURCE_RESTART request; 0 selects
        // Num_rg_restarts and RESTART.
        int restart_type;
        int rg_restarts;       /* -1: the property is absent */
        int resource_restarts; /* -1: the property is absent */
        bool exceeded;
        const char* limit_line; /* the trace line, or null when none is written */
    };
    // The two counts differ in most rows so that reading the wrong one changes the outcome: with
    // restart_type 0, counts 1 and 7 must trace Retry_attempts=1. A retry_count of -1 means no
    // limit, even at 100 restarts, and 0 means exceeded at once; neither writes a limit line. For
    // -2 the ordinary comparison applies, and 0 attempts already reach it.
    const std::vector<limit_case> cases = {
        {-1, 0, 100, 100, false, nullptr},
        {0, 0, 0, 0, true, nullptr},
        {2, 0, 1, 7, false, "Retry_attempts=1 retry_count=2 return code=0"},
        {2, 0, 2, 0, true, "Retry_attempts=2 retry_count=2 return code=1"},
        {2, 1, 7, 1, false, "Retry_attempts=1 retry_count=2 return code=0"},
        {2, 1, 0, 3, true, "Retry_attempts=3 retry_count=2 return code=1"},
        // A count that cannot be read counts as 0.
        {2, 0, -1, 9, false, "Retry_attempts=0 retry_count=2 return code=0"},
        // Another negative limit is compared like any other.
        {-2, 0, 0, 0, true, "Retry_attempts=0 retry_count=-2 return code=1"},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE("retry_count " + std::to_string(c.retry_count) + ", restart_type " +
                     std::to_string(c.restart_type) + ", counts " + std::to_string(c.rg_restarts) + "/" +
                     std::to_string(c.resource_restarts));
        clear_trace();
        // The properties live in fw across cases, so an absent one has to be removed explicitly;
        // otherwise the value set by an earlier row would still be read.
        if (c.rg_restarts >= 0)
            fw.set_standard("Num_rg_restarts", c.rg_restarts);
        else
            fw.remove_standard("Num_rg_restarts");
        if (c.resource_restarts >= 0)
            fw.set_standard("Num_resource_restarts", c.resource_restarts);
        else
            fw.remove_standard("Num_resource_restarts");
        const size_t before = fw.events().size();

        scripted_monitor m;
        use(m);
        m.monitored_resource->retry_count = c.retry_count;
        m.monitored_resource->restart_type = c.restart_type;
        load(m, entry("DBMS_ERROR", "1034", "RESTART", "restart it"));
        ASSERT_GT(m.create_child(), 0);
        // Saved before take_action, since stopping the child clears the pid in the monitor.
        const pid_t child = m.child_pid;

        m.last_error.set(DBMS_ERROR, 1034);
        // Takes the sole entry straight from the table, as matching is not what this test is
        // about.
        m.current_action_entry = m.actions->error_entries.at(0);
        m.take_action();

        const std::string restart = c.restart_type == 1 ? "control RESOURCE_RESTART" : "control RESTART";
        // The expected list has two events for a plain restart and four when the limit is
        // exceeded. Each control request is preceded by its own status update.
        std::vector<std::string> expected;
        if (c.exceeded)
            expected = {"status 2 \"\"", "control GIVEOVER"};
        expected.push_back("status 2 \"\"");
        expected.push_back(restart);
        EXPECT_EQ(events_since(before), expected);
        EXPECT_EQ(traced("Retry_count exceeded in Retry_interval"), c.exceeded);
        const std::string text = trace_text();
        if (c.limit_line != nullptr)
            EXPECT_EQ(lines_with(text, c.limit_line).size(), 1u) << text;
        else
            EXPECT_TRUE(lines_with(text, "Retry_attempts=").empty()) << text;
        if (c.restart_type == 1) {
            EXPECT_TRUE(traced("Restarting using hvapi_control RESOURCE_RESTART"));
            EXPECT_TRUE(traced(failed_message("RESOURCE_RESTART", 0)));
        } else {
            EXPECT_TRUE(traced("Restarting using hvapi_control RESTART"));
            EXPECT_TRUE(traced(failed_message("RESTART", 0)));
        }
        EXPECT_TRUE(wait_until_gone(child));
    }
}

// One monitor is asked four times while the framework's count moves 1, 2, 0, 40 against a
// retry_count of 2. The fall back to 0 must turn the answer to false again, which a remembered
// count or a sticky result would not do.
TEST_F(actions_test, restart_count_is_read_afresh_at_every_decision)
{
    scripted_monitor m;
    m.monitored_resource->retry_count = 2;
    m.monitored_resource->restart_type = 0;
    fw.set_standard("Num_rg_restarts", 1);
    EXPECT_FALSE(m.restart_limit_exceeded());
    fw.set_standard("Num_rg_restarts", 2);
    EXPECT_TRUE(m.restart_limit_exceeded());
    fw.set_standard("Num_rg_restarts", 0);
    EXPECT_FALSE(m.restart_limit_exceeded());
    fw.set_standard("Num_rg_restarts", 40);
    EXPECT_TRUE(m.restart_limit_exceeded());
}

TEST_F(actions_test, failed_message_names_the_code_that_the_control_request_returned)
{
    // Makes the control requests return this code. The test expects the sequence to go on
    // regardless: the failed GIVEOVER is still followed by a RESTART, and the child is still
    // stopped.
    fw.inject_control(HVAPI_ERR_PROP);
    scripted_monitor m;
    use(m);
    // A limit of 0 is exceeded without any restart count being set, so both control requests are
    // made and both messages can be checked.
    m.monitored_resource->retry_count = 0;
    load(m, entry("TIMEOUT", "1", "RESTART", "hung"));
    ASSERT_GT(m.create_child(), 0);
    const pid_t child = m.child_pid;
    m.last_error.set(TIMEOUT_ERROR, 1);
    m.current_action_entry = m.actions->error_entries.at(0);
    m.take_action();

    EXPECT_EQ(fw.events(), (std::vector<std::string>{"status 2 \"\"", "control GIVEOVER", "status 2 \"\"",
                                                     "control RESTART"}));
    // The table spells the type TIMEOUT, while the message uses the name TIMEOUT_ERROR.
    EXPECT_TRUE(traced("Fault monitor detected error TIMEOUT_ERROR: 1 DEFAULT Action=RESTART : hung"));
    EXPECT_TRUE(traced(failed_message("GIVEOVER", HVAPI_ERR_PROP)));
    EXPECT_TRUE(traced(failed_message("RESTART", HVAPI_ERR_PROP)));
    EXPECT_TRUE(wait_until_gone(child));
}

// Covers the wording of the messages and the state change for custom and default entries, numeric
// and text errors, and error and log tables. None of these actions may send a request to the
// framework.
TEST_F(actions_test, messages_name_the_origin_the_number_or_the_error_text_and_apply_the_new_state)
{
    const std::string ran = dir.file("exec_ran");
    scripted_monitor m;
    // Load order fixes the indexes used below: the custom entry is 0, then the defaults ORA-00600,
    // 7445 and 1089 are 1 to 3. The SCAN_LOG entry goes to log_entries, where it is 0.
    load(m, entry("DBMS_ERROR", "1034", "NONE", "custom note"), true);
    load(m, entry("DBMS_ERROR", "ORA-00600", "EXEC", "internal error", "CO") +
                 "{ ERROR_TYPE = DBMS_ERROR; ERROR = \"7445\"; ACTION = EXEC; EXEC = \"touch " + ran +
                 "\"; MESSAGE = \"exec entry\"; }\n" + entry("DBMS_ERROR", "1089", "STOP", "shutdown", "DI") +
                 entry("SCAN_LOG", "ORA-0060[0-9]", "STOP", "alert says so", "CO"));
    ASSERT_EQ(m.actions->error_entries.size(), 4u);
    ASSERT_EQ(m.actions->log_entries.size(), 1u);

    struct message_case {
        size_t index;
        bool log_entry;
        error_type_t type;
        long number;
        std::vector<std::string> lines; /* in this order */
        db_state_t state_after;         /* from ONLINE */
        size_t state_lines;             /* "settng state to : " lines */
        int stop_requested;
    };
    // An entry given by number is reported with that number, one given by text with the text in
    // angle brackets. The state codes CO and DI lead to CONNECT and DISCONNECT; entries without a
    // code leave ONLINE and write no state line.
    const std::vector<message_case> cases = {
        {0, false, DBMS_ERROR, 1034,
         {"Taking action specified in Custom_action_file.",
          "Fault monitor detected error DBMS_ERROR: 1034 CUSTOM Action=NONE : custom note",
          "ACTION=NONE. No action on this error"},
         ONLINE, 0, 0},
        {1, false, DBMS_ERROR, 0,
         {"Fault monitor detected error DBMS_ERROR: <ORA-00600> DEFAULT Action=EXEC : internal error",
          "settng state to : CONNECT"},
         CONNECT, 1, 0},
        {2, false, DBMS_ERROR, 7445, {"Fault monitor detected error DBMS_ERROR: 7445 DEFAULT Action=EXEC : exec entry"},
         ONLINE, 0, 0},
        {3, false, DBMS_ERROR, 1089,
         {"Fault monitor detected error DBMS_ERROR: 1089 DEFAULT Action=STOP : shutdown",
          "Stopping fault monitor: DBMS_ERROR:1089:shutdown", "Stopping fault monitor",
          "settng state to : DISCONNECT"},
         DISCONNECT, 1, 1},
        {0, true, LOG_SCAN_ERROR, 0,
         {"Fault monitor detected error LOG_SCAN_ERROR: <ORA-0060[0-9]> DEFAULT Action=STOP : alert says so",
          "Stopping fault monitor: LOG_SCAN_ERROR:<ORA-0060[0-9]>:alert says so", "Stopping fault monitor",
          "settng state to : CONNECT"},
         CONNECT, 1, 1},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        clear_trace();
        // All cases share m, so the state and the stop flag left by the previous one are reset
        // first.
        m.db_state = ONLINE;
        m.stop_requested = 0;
        m.last_error.set(c.type, c.number);
        m.current_action_entry = c.log_entry ? m.actions->log_entries.at(c.index) : m.actions->error_entries.at(c.index);
        m.take_action();

        const std::string text = trace_text();
        // Each search starts behind the previous hit, which proves the order. It also matters for
        // the STOP cases: "Stopping fault monitor" is a prefix of the longer line before it, so
        // without moving on, that longer line would match twice.
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = text.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << " in\n" << text;
            if (found != std::string::npos)
                at = found + line.size();
        }
        EXPECT_EQ(lines_with(text, "settng state to : ").size(), c.state_lines);
        EXPECT_EQ(m.db_state, c.state_after);
        EXPECT_EQ(m.stop_requested, c.stop_requested);
    }
    // The EXEC entry's command would have created this file; take_action reports such an entry
    // without running its command.
    EXPECT_FALSE(file_exists(ran));
    EXPECT_TRUE(fw.events().empty());
}

// A null message is accepted and traced as empty text. The newline in the searched strings pins
// the end of the line, so nothing may follow the message.
TEST_F(actions_test, update_status_traces_the_code_the_status_and_the_message)
{
    scripted_monitor m;
    m.update_status(HVAPI_RS_UNKNOWN, nullptr);
    m.update_status(HVAPI_RS_ONLINE, "all well");
    m.no_action();
    const std::string text = trace_text();
    EXPECT_NE(text.find("setstatus rc=0 : 4 : \n"), std::string::npos) << text;
    EXPECT_NE(text.find("setstatus rc=0 : 0 : all well\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ACTION=NONE. No action on this error"), std::string::npos);
    // Two events for two update_status calls: no_action writes its trace line but requests
    // nothing.
    ASSERT_EQ(fw.events().size(), 2u);
    EXPECT_EQ(fw.events()[1], "status 0 \"all well\"");
}

TEST(actions_assertion, take_action_without_an_entry_fails_on_the_assertion)
{
    trace_guard guard;
    scripted_monitor m;
    m.current_action_entry = nullptr;
    // EXPECT_DEATH runs the call in a separate process and matches the pattern against its stderr,
    // where the failed assertion quotes its expression.
    EXPECT_DEATH(m.take_action(), "current_action_entry");
}

} // namespace
