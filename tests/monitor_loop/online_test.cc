/* The online check: a fresh connect up to the online state, and what the
   default action file would have done about an error, without acting. */

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dbms_monitor.h"
#include "loop_support.h"
#include "utility.h"

namespace {

// Each test calls check_online on a loop_monitor and compares the return code with the probes
// noted, the trace and, where a status or action could have been sent, the framework's event log.
class online_test : public monitor_fixture {
protected:
    // Built before SetUp runs, so the state directory and the properties of res exist when
    // open_resource is called.
    framework fw;
    std::string default_path;
    std::string custom_path;

    void SetUp() override
    {
        trace_to_file(2);
        utility::open_resource("res", "grp");
        default_path = dir.file("default_actions");
        custom_path = dir.file("custom_actions");
    }

    // The interval of 60 is there to be overridden: the check runs at 5. action_file points into
    // default_path, which must stay unchanged while m is in use.
    void configure(dbms_monitor& m, const std::string& actions)
    {
        m.monitored_resource->probe_interval = 60;
        m.monitored_resource->probe_timeout = 5;
        m.monitored_resource->connect_cycle = 10;
        write_file(default_path, actions);
        m.action_file = const_cast<char*>(default_path.c_str());
    }

    size_t count(const std::string& needle) const { return lines_with(trace_text(), needle).size(); }

    /* Ends the child that the check leaves running. */
    static void end_child(dbms_monitor& m)
    {
        // Read before stop_child, because child_pid no longer names the child after the stop.
        const pid_t child = m.child_pid;
        m.stop_child();
        if (child > 0) {
            EXPECT_TRUE(wait_until_gone(child));
        }
    }
};

TEST_F(online_test, healthy_database_connects_then_goes_online_at_once)
{
    loop_monitor m;
    use(m);
    configure(m, entry("DBMS_ERROR", "12541", "RESTART", "no listener"));

    EXPECT_EQ(m.check_online(), 0);

    const std::vector<served_probe> probes = m.probes();
    ASSERT_EQ(m.probe_states(), (std::vector<int>{CONNECT, ONLINE}));
    // Well under the 5-second interval, so the online probe did not wait for another regular turn.
    EXPECT_LT(probes[1].ms - probes[0].ms, 1000);
    EXPECT_EQ(m.monitored_resource->probe_interval, 5);
    EXPECT_EQ(count("monitor started for database online check"), 1u);
    EXPECT_TRUE(fw.events().empty()) << "no status is set";
    EXPECT_TRUE(m.child_running()) << "the check leaves its child running";
    end_child(m);
}

TEST_F(online_test, without_a_default_action_file_no_child_is_created)
{
    // Null and the empty string both count as no file. The trace is kept between the turns, hence
    // the two messages at the end.
    for (char* file : {static_cast<char*>(nullptr), const_cast<char*>("")}) {
        loop_monitor m;
        m.action_file = file;
        EXPECT_EQ(m.check_online(), 2);
        EXPECT_EQ(m.calls_of(OP_SETUP_CHILD), 0);
        EXPECT_EQ(m.child_pid, -1);
    }
    EXPECT_EQ(count("Configuration file not found."), 2u);
}

TEST_F(online_test, matched_entry_decides_the_result_and_nothing_is_acted_on)
{
    struct result_case {
        const char* action;
        int result;
    };
    const std::vector<result_case> cases = {{"RESTART", 1}, {"SWITCH", 1}, {"STOP", -1}};
    for (const result_case& c : cases) {
        SCOPED_TRACE(c.action);
        // Empties the trace so that the counts of 1 below hold for each case by itself.
        ASSERT_EQ(truncate(dir.file("trace").c_str(), 0), 0);
        loop_monitor m;
        use(m);
        // The EXEC entry matches first but does not decide; the second one does. Its new state DI
        // differs from CONNECT, so applying the entry would show in db_state.
        configure(m, entry("DBMS_ERROR", "12541", "EXEC", "passed over") +
                         entry("DBMS_ERROR", "12541", c.action, "no listener", "DI"));
        // The resource's custom action file has no say in the check.
        write_file(custom_path, entry("DBMS_ERROR", "12541", "NONE", "custom entry"));
        m.monitored_resource->custom_action_file = custom_path.c_str();
        m.add(OP_CONNECT, script_step::fail(12541));

        EXPECT_EQ(m.check_online(), c.result);

        EXPECT_EQ(m.probe_states(), (std::vector<int>{CONNECT}));
        EXPECT_EQ(count("Probe result: error type 1 Error number: 12541"), 1u);
        EXPECT_EQ(count("Online check Error DBMS_ERROR: 12541: no listener"), 1u);
        EXPECT_EQ(count("Online check Error"), 1u) << "no message for the EXEC entry";
        EXPECT_EQ(count("custom entry"), 0u);
        EXPECT_EQ(count("Fault monitor detected error"), 0u) << "no action is taken";
        EXPECT_EQ(m.db_state, CONNECT) << "the entry's new state is not taken";
        EXPECT_EQ(m.stop_requested, 0);
        EXPECT_TRUE(fw.events().empty()) << "nothing restarted, no status set";
        end_child(m);
    }
}

// Only the first connect is scripted to fail. NONE decides nothing, so the check goes on with a
// new child, whose connect and online probes succeed and give 0.
TEST_F(online_test, error_without_a_deciding_entry_probes_again_after_5_seconds)
{
    loop_monitor m;
    use(m);
    configure(m, entry("DBMS_ERROR", "12541", "NONE", "not decisive"));
    m.add(OP_CONNECT, script_step::fail(12541));

    EXPECT_EQ(m.check_online(), 0);

    const std::vector<served_probe> probes = m.probes();
    ASSERT_EQ(m.probe_states(), (std::vector<int>{CONNECT, CONNECT, ONLINE}));
    EXPECT_NE(probes[0].pid, probes[1].pid) << "the failed connect ended the first child";
    // The 5-second wait with 1200 ms of slack below and 1500 above, far from the configured 60
    // seconds.
    EXPECT_GE(probes[1].ms - probes[0].ms, 3800);
    EXPECT_LE(probes[1].ms - probes[0].ms, 6500);
    EXPECT_EQ(count("Online check Error"), 0u);
    EXPECT_TRUE(fw.events().empty());
    end_child(m);
}

TEST_F(online_test, timeout_of_a_new_child_is_always_the_first)
{
    loop_monitor m;
    use(m);
    // The entries tell the two counts apart: carried on from 3, this timeout would be number 4 and
    // STOP would give -1; counted afresh it is number 1 and RESTART gives 1.
    configure(m, entry("TIMEOUT", "4", "STOP", "fourth timeout") + entry("TIMEOUT", "1", "RESTART", "first timeout"));
    m.monitored_resource->probe_timeout = 1;
    m.timeout_count = 3; // a new child starts the count afresh
    m.add(OP_CONNECT, script_step::hang(3000));

    EXPECT_EQ(m.check_online(), 1);
    EXPECT_EQ(count("Online check Error TIMEOUT_ERROR: 1: first timeout"), 1u);
}

TEST_F(online_test, no_probe_child_gives_2)
{
    loop_monitor m;
    configure(m, entry("DBMS_ERROR", "12541", "RESTART", "no listener"));
    // The check runs in a forked process that cannot open a pipe. A missing action file also gives
    // 2, so the trace message is what tells the causes apart.
    const int result = without_free_descriptors([&m] { return m.check_online(); });
    EXPECT_EQ(result, 2);
    EXPECT_NE(trace_text().find("Cannot open pipe to child process. pipe() failed with"), std::string::npos);
}

} // namespace
