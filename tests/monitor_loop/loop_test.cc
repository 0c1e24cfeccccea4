/* The probe loop with real probe children and the simulated cluster
   framework: the order of a cycle, the connection-state machine, the
   success report, the quick re-probe rule and the end of monitoring. */

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dbms_monitor.h"
#include "dbms_monitor_parts.h"
#include "log_file.h"
#include "loop_support.h"
#include "utility.h"

namespace {

const char* const stopped_message = "Monitor stopped due to setup error or custom action.";
const std::string stopped_event = std::string("status 4 \"") + stopped_message + "\"";

class loop_test : public monitor_fixture {
protected:
    framework fw;
    std::string default_path;

    void SetUp() override
    {
        trace_to_file(2);
        utility::open_resource("res", "grp");
        default_path = dir.file("default_actions");
    }

    /* Probe interval, timeout and connect cycle; no delay before the first
       probe; the default action file of the test. */
    void configure(dbms_monitor& m, const std::string& actions, int interval = 1, int connect_cycle = 0)
    {
        m.monitored_resource->probe_interval = interval;
        m.monitored_resource->probe_timeout = 5;
        m.monitored_resource->connect_cycle = connect_cycle;
        m.monitored_resource->monitor_delay = 0;
        m.monitored_resource->retry_count = -1;
        write_file(default_path, actions);
        m.action_file = const_cast<char*>(default_path.c_str());
    }

    /* An alert log that exists before the reader is created. */
    std::string make_alert_log(dbms_monitor& m, const std::string& old_text = "")
    {
        const std::string path = dir.file("alert.log");
        write_file(path, old_text);
        m.alert_log = dbms_monitor_parts::keep(new log_file(path.c_str()));
        return path;
    }

    size_t count(const std::string& needle) const { return lines_with(trace_text(), needle).size(); }
};

/* Milliseconds from each probe to the next. */
std::vector<long long> gaps(const std::vector<served_probe>& probes)
{
    std::vector<long long> out;
    for (size_t i = 1; i < probes.size(); ++i)
        out.push_back(probes[i].ms - probes[i - 1].ms);
    return out;
}

/* A 2-second re-probe: its sleep counts whole seconds, and a child's end may
   cut it short and start it again. */
void expect_quick_reprobe(long long gap, size_t index)
{
    EXPECT_GE(gap, 1800) << "gap " << index;
    EXPECT_LE(gap, 3100) << "gap " << index;
}

/* A probe on the regular schedule of a 1-second interval. */
void expect_regular(long long gap, size_t index)
{
    EXPECT_LE(gap, 1600) << "gap " << index;
}

TEST_F(loop_test, healthy_database_with_connect_cycle_2_runs_the_state_machine_and_reports_success_once)
{
    loop_monitor m;
    use(m);
    configure(m, entry("DBMS_ERROR", "4711", "STOP", "enough"), 1, 2);
    // The third online probe ends the loop.
    m.add(OP_READ_STATISTICS, script_step::succeed());
    m.add(OP_READ_STATISTICS, script_step::succeed());
    m.add(OP_READ_STATISTICS, script_step::fail(4711));

    m.monitor();

    const std::vector<served_probe> probes = m.probes();
    EXPECT_EQ(m.probe_states(), (std::vector<int>{CONNECT, ONLINE, ONLINE, DISCONNECT, CONNECT, ONLINE}));
    const std::vector<long long> g = gaps(probes);
    ASSERT_EQ(g.size(), 5u);
    expect_quick_reprobe(g[0], 0); // CONNECT succeeded
    expect_regular(g[1], 1);
    expect_regular(g[2], 2);
    expect_quick_reprobe(g[3], 3); // DISCONNECT succeeded
    expect_quick_reprobe(g[4], 4); // CONNECT succeeded
    for (const served_probe& p : probes)
        EXPECT_EQ(p.pid, probes[0].pid) << "one child serves every probe";

    EXPECT_EQ(fw.events(), (std::vector<std::string>{"status 4 \"\"", "status 0 \"\"", stopped_event}));
    EXPECT_EQ(count("RDBMS probe successful"), 1u);
    EXPECT_EQ(count("Forcing disconnect"), 1u);
    EXPECT_EQ(count(stopped_message), 2u); // the status trace and the system log
    EXPECT_TRUE(fw.vigilctl_calls().empty()) << "no tag, no administration command";
    m.stop_child();
}

TEST_F(loop_test, alert_log_stop_ends_the_loop_before_the_probe_and_skips_the_remaining_entries)
{
    loop_monitor m;
    use(m);
    configure(m, entry("SCAN_LOG", "ORA-0060[0-9]", "STOP", "alert stop") +
                     entry("SCAN_LOG", "internal", "RESTART", "would restart"));
    const std::string alert = make_alert_log(m, "ORA-00600 internal, before the monitor started\n");
    append_file(alert, "ORA-00600: internal error code\n");

    m.monitor();

    EXPECT_TRUE(m.probes().empty()) << "no probe in the cycle that stopped";
    const long long deadline = monotonic_ms() + 3000;
    while (m.calls_of(OP_SETUP_CHILD) == 0 && monotonic_ms() < deadline)
        usleep(2000);
    EXPECT_EQ(m.calls_of(OP_SETUP_CHILD), 1) << "the cycle had forked its child";
    EXPECT_EQ(fw.events(), (std::vector<std::string>{"status 4 \"\"", stopped_event}));
    EXPECT_EQ(count("Matches: 2 log message: ORA-00600: internal error code"), 1u);
    EXPECT_EQ(count("Fault monitor detected error LOG_SCAN_ERROR: <ORA-0060[0-9]> DEFAULT Action=STOP : alert stop"),
              1u);
    EXPECT_EQ(count("would restart"), 0u);
    EXPECT_EQ(count("before the monitor started"), 0u);
    EXPECT_TRUE(m.child_running()) << "a stop leaves the probe child running";
    const pid_t child = m.child_pid;
    m.stop_child();
    EXPECT_TRUE(wait_until_gone(child));
}

TEST_F(loop_test, probe_error_stop_ends_the_loop_only_after_the_rest_of_the_cycle)
{
    loop_monitor m;
    use(m);
    configure(m,
              entry("DBMS_ERROR", "4711", "EXEC", "noted first") +
                  entry("DBMS_ERROR", "4711", "STOP", "stop after the cycle", "DI") +
                  entry("DBMS_ERROR", "4711", "RESTART", "never reached"),
              60);
    m.add(OP_CONNECT, script_step::fail(4711));
    trace::trace_file_size = 1; // the cycle's end rotates the trace and stops the child

    m.monitor();
    const time_t returned = time(nullptr);

    EXPECT_EQ(m.probe_states(), (std::vector<int>{CONNECT}));
    EXPECT_EQ(fw.events(), (std::vector<std::string>{"status 4 \"\"", stopped_event}));
    const std::string rotated = strip_time_stamps(read_file(dir.file("trace.0")));
    const size_t exec_at = rotated.find("Fault monitor detected error DBMS_ERROR: 4711 DEFAULT Action=EXEC : noted first");
    const size_t stop_at =
        rotated.find("Fault monitor detected error DBMS_ERROR: 4711 DEFAULT Action=STOP : stop after the cycle");
    EXPECT_NE(exec_at, std::string::npos) << rotated;
    EXPECT_NE(stop_at, std::string::npos) << rotated;
    EXPECT_LT(exec_at, stop_at);
    EXPECT_EQ(rotated.find("never reached"), std::string::npos);
    EXPECT_EQ(m.db_state, DISCONNECT);
    // The quick re-probe rule ran (the state changed): the next probe would
    // follow in 2 seconds, not at the 60-second interval.
    EXPECT_LE(m.next_probe_time, returned + 2);
    // The trace rotation ran, and stopped the child.
    EXPECT_EQ(m.child_pid, -1);
    const std::string current = trace_text();
    EXPECT_NE(current.find("Stopping child process"), std::string::npos) << current;
    EXPECT_NE(current.find(stopped_message), std::string::npos) << current;
}

class alert_log_restart_test : public loop_test, public ::testing::WithParamInterface<const char*> {};

TEST_P(alert_log_restart_test, ends_the_cycle_without_a_probe_and_the_next_success_is_reported_again)
{
    const std::string action = GetParam();
    loop_monitor m;
    use(m);
    configure(m, entry("SCAN_LOG", "ORA-07445", action, "alert fault") +
                     entry("INTERNAL_ERROR", "101", "RESTART", "child died") +
                     entry("INTERNAL_ERROR", "102", "RESTART", "child pipe") +
                     entry("DBMS_ERROR", "4711", "STOP", "enough"));
    const std::string alert = make_alert_log(m);
    // The first connect writes the alert; the next cycle's scan finds it.
    m.append_at_connect(1, alert, "ORA-07445: exception encountered: core dump\n");
    m.add(OP_READ_STATISTICS, script_step::fail(4711));

    m.monitor();

    const std::vector<served_probe> probes = m.probes();
    ASSERT_EQ(m.probe_states(), (std::vector<int>{CONNECT, CONNECT, ONLINE}));
    EXPECT_NE(probes[0].pid, probes[1].pid) << "the second cycle after the restart forks a new child";
    EXPECT_EQ(probes[1].pid, probes[2].pid);
    // Cycle 2 sent no probe and ended without a child: two 2-second waits.
    EXPECT_GE(probes[1].ms - probes[0].ms, 3600);
    EXPECT_LE(probes[1].ms - probes[0].ms, 6200);

    std::vector<std::string> expected = {"status 4 \"\"", "status 0 \"\""};
    if (action == "SWITCH")
        expected.insert(expected.end(), {"status 2 \"\"", "control GIVEOVER"});
    expected.insert(expected.end(), {"status 2 \"\"", "control RESTART", "status 0 \"\"", stopped_event});
    EXPECT_EQ(fw.events(), expected);
    EXPECT_EQ(count("RDBMS probe successful"), 2u);
    EXPECT_EQ(count("INTERNAL_ERROR"), 0u) << trace_text();
    m.stop_child();
}

INSTANTIATE_TEST_SUITE_P(actions, alert_log_restart_test, ::testing::Values("RESTART", "SWITCH"));

TEST_F(loop_test, children_that_keep_dying_get_three_quick_reprobes_then_the_regular_interval)
{
    loop_monitor m;
    use(m);
    configure(m, entry("DBMS_ERROR", "4711", "STOP", "enough"));
    for (int i = 0; i < 5; ++i)
        m.add(OP_CONNECT, script_step::exit_child(0));
    m.add(OP_CONNECT, script_step::fail(4711));

    m.monitor();

    const std::vector<served_probe> probes = m.probes();
    ASSERT_EQ(m.probe_states(), (std::vector<int>(6, CONNECT)));
    for (size_t i = 1; i < probes.size(); ++i)
        EXPECT_NE(probes[i].pid, probes[i - 1].pid) << "a new child for every cycle";
    const std::vector<long long> g = gaps(probes);
    expect_quick_reprobe(g[0], 0);
    expect_quick_reprobe(g[1], 1);
    expect_quick_reprobe(g[2], 2);
    expect_regular(g[3], 3);
    expect_regular(g[4], 4);

    // A failing database without a matching entry: nothing is restarted and
    // the status stays unknown.
    EXPECT_EQ(fw.events(), (std::vector<std::string>{"status 4 \"\"", stopped_event}));
    EXPECT_EQ(count("No action on DBMS Error INTERNAL_ERROR : 10"), 5u);
    EXPECT_EQ(count("ACTION=NONE. No action on this error"), 5u);
    EXPECT_EQ(count("RDBMS probe successful"), 0u);
}

TEST_F(loop_test, no_probe_child_ends_the_loop_without_the_stop_report_or_the_command)
{
    loop_monitor m;
    configure(m, entry("DBMS_ERROR", "4711", "STOP", "enough"));
    m.monitor_tag = const_cast<char*>("tag");
    const int result = without_free_descriptors([&m] {
        m.monitor();
        return 77;
    });
    EXPECT_EQ(result, 77) << "monitor returned";
    const std::string text = trace_text();
    EXPECT_NE(text.find("Cannot open pipe to child process. pipe() failed with"), std::string::npos) << text;
    EXPECT_EQ(text.find(stopped_message), std::string::npos) << text;
    EXPECT_EQ(text.find("Disabling monitor using"), std::string::npos) << text;
    EXPECT_TRUE(fw.vigilctl_calls().empty());
}

} // namespace
