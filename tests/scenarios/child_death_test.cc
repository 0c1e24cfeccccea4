/* A probe child that dies under the real monitor: killed in the middle of a
   hung statement it is a dead child (internal error 101) every time, and
   once its number belongs to another process, that process gets no signal
   from the monitor. */

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_tools.h"
#include "run_program.h"
#include "scenario.h"
#include "temp_dir.h"
#include "text_search.h"

namespace {

/* The example default action file's entry for a dead probe child. */
const char* const dead_child_acted_on = "Fault monitor detected error INTERNAL_ERROR: 101 DEFAULT Action=NONE";

/* Fifty kills in all, in five monitors that ctest runs side by side. */
class dead_child_runs : public ::testing::TestWithParam<int> {};

TEST_P(dead_child_runs, a_child_killed_in_a_hung_statement_is_a_dead_child_every_time)
{
    const int kills = 10;
    scenario s;
    s.set_extension("PROBE_TIMEOUT", "integer", "60");
    s.simdbctl({"hang", "connect", "60"});
    s.start_monitor();

    for (int k = 1; k <= kills; k++) {
        ASSERT_TRUE(s.wait_trace_count("CHILD: Received message : CONNECT", k, patience)) << k << s.trace();
        pid_t child = 0;
        ASSERT_TRUE(poll_until([&] { return (child = s.probe_child()) > 0; }, patience)) << k;
        ASSERT_EQ(kill(child, SIGKILL), 0);
        ASSERT_TRUE(s.wait_trace_count(dead_child_acted_on, k, patience)) << k << s.trace();
    }
    const std::string trace = s.trace();
    EXPECT_EQ(occurrences(trace, "Error in reading response from fault monitor child"), kills);
    EXPECT_EQ(trace.find("INTERNAL_ERROR: 102"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Aborting child process"), std::string::npos) << trace;

    // The last child is still in its hung connect when the monitor ends.
    EXPECT_EQ(s.signal_monitor(SIGTERM, patience), 0);
    for (pid_t pid : children_of(getpid())) {
        if (process_name(pid) == "rdbmon_probe")
            kill(pid, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(child_death, dead_child_runs, ::testing::Range(1, 6));

/* The process id of pid inside its own pid namespace, 0 when unknown. */
pid_t namespace_pid(pid_t pid)
{
    for (const std::string& line : lines_of(read_file("/proc/" + std::to_string(pid) + "/status"))) {
        if (line.compare(0, 6, "NSpid:") == 0) {
            const size_t last = line.find_last_of(" \t");
            return static_cast<pid_t>(atol(line.c_str() + last + 1));
        }
    }
    return 0;
}

/* The child of pid named name, 0 when there is none. */
pid_t child_named(pid_t pid, const std::string& name)
{
    for (pid_t child : children_of(pid)) {
        if (process_name(child) == name)
            return child;
    }
    return 0;
}

TEST(child_death, a_dead_childs_number_taken_by_another_process_gets_no_signal)
{
    const std::string unshare = "/usr/bin/unshare";
    program_result tried = run_program(unshare, {"--pid", "--fork", "--mount-proc", "/bin/true"});
    if (tried.status != 0)
        GTEST_SKIP() << "a private pid namespace is not permitted here (unshare --pid --fork --mount-proc: "
                     << tried.err << ")";

    scenario_options options;
    options.probe_interval = 4;
    scenario s(options);
    temp_dir control;
    // The database's background process runs in the namespace too, or the
    // probe child could not see it; the namespace's own /proc serves the
    // leak checker of a sanitized build.
    s.simdbctl({"bg-stop"});
    s.start_monitor({}, "",
                    {unshare, "--pid", "--fork", "--mount-proc", PID_REUSER_PATH, control.path(), "/bin/sh", "-c",
                     "\"$0\" bg-start >/dev/null && exec \"$@\"", SIMDBCTL_PATH});
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace() << s.monitor_stderr();

    // unshare, the namespace's first process, the monitor, its probe child.
    pid_t monitor = 0;
    ASSERT_TRUE(poll_until([&] { return (monitor = child_named(child_named(s.monitor(), "pid_reuser"), "rdbmon_probe")) > 0; },
                         patience));
    EXPECT_EQ(namespace_pid(monitor), 2);

    // Right after a probe the monitor sleeps and nothing in the namespace
    // forks: the probe child dies, and its number goes to a stranger.
    const int answered = occurrences(s.trace(), "Request State: ONLINE Response : error type 0");
    ASSERT_TRUE(s.wait_trace_count("Request State: ONLINE Response : error type 0", answered + 1, patience));
    const pid_t child = child_named(monitor, "rdbmon_probe");
    ASSERT_GT(child, 0);
    const pid_t number = namespace_pid(child);
    ASSERT_GT(number, 2);
    const size_t trace_at = s.trace().size();
    ASSERT_EQ(kill(child, SIGKILL), 0);
    ASSERT_TRUE(poll_until([&] { return !process_alive(child); }, patience));
    write_file(control.file("take"), std::to_string(number) + "\n");
    ASSERT_TRUE(poll_until([&] { return !read_file(control.file("taken")).empty(); }, patience));
    ASSERT_EQ(read_file(control.file("taken")), "pid " + std::to_string(number) + "\n")
        << "the stranger did not get the dead child's number";

    // The next cycle starts a new child and probes with it.
    ASSERT_TRUE(s.wait_trace("Starting monitor child process", trace_at, patience)) << s.trace().substr(trace_at);
    ASSERT_TRUE(s.wait_trace("Request State: CONNECT Response : error type 0", trace_at, patience))
        << s.trace().substr(trace_at);
    ASSERT_TRUE(s.wait_trace("Request State: ONLINE Response : error type 0", trace_at, patience))
        << s.trace().substr(trace_at);
    EXPECT_EQ(read_file(control.file("signals")), "");
    const std::string after = s.trace().substr(trace_at);
    EXPECT_EQ(after.find("Error when sending message to child"), std::string::npos) << after;
    EXPECT_EQ(after.find("Aborting child process"), std::string::npos) << after;

    ASSERT_EQ(kill(monitor, SIGTERM), 0);
    int status = -1;
    EXPECT_TRUE(s.wait_monitor_exit(patience, &status));
    EXPECT_EQ(status, 0);
}

} // namespace
