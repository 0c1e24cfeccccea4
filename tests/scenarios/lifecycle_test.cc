/* The monitor's own life: the resource status as the framework sees it,
   the terminate and quit signals, a probe child killed from outside, and
   the rotation of the trace file with the probe child it replaces. */

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_tools.h"
#include "scenario.h"
#include "standins.h"
#include "text_search.h"
#include "temp_dir.h"

namespace {

std::vector<int> statuses(const scenario& s)
{
    std::vector<int> result;
    for (const framework_event& e : s.events()) {
        if (e.kind == "setstatus")
            result.push_back(e.status);
    }
    return result;
}

std::vector<std::string> controls(const scenario& s)
{
    std::vector<std::string> result;
    for (const framework_event& e : s.events()) {
        if (e.kind == "control")
            result.push_back(e.tag);
    }
    return result;
}

const char online_answered[] = "Request State: ONLINE Response : error type 0";

TEST(lifecycle, framework_sees_unknown_healthy_faulted_healthy)
{
    SKIP_WITHOUT_STANDINS();
    scenario s;
    s.start_monitor();
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    /* More healthy probes report nothing more. */
    int answered = occurrences(s.trace(), online_answered);
    ASSERT_TRUE(s.wait_trace_count(online_answered, answered + 2, patience));
    EXPECT_EQ(statuses(s), (std::vector<int>{4, 0}));

    s.simdbctl({"bg-stop"});
    int request = s.wait_control("RESTART", 0, patience);
    ASSERT_GE(request, 0) << s.trace();
    s.simdbctl({"bg-start"});
    ASSERT_GE(s.wait_status(0, request, patience), 0) << s.trace();
    answered = occurrences(s.trace(), online_answered);
    ASSERT_TRUE(s.wait_trace_count(online_answered, answered + 2, patience));

    EXPECT_EQ(statuses(s), (std::vector<int>{4, 0, 2, 0}));
    EXPECT_EQ(controls(s), std::vector<std::string>{"RESTART"});
    EXPECT_EQ(occurrences(s.trace(), "RDBMS probe successful"), 2);
}

struct shutdown_signal {
    const char* name;
    int number;
};

void PrintTo(const shutdown_signal& s, std::ostream* out)
{
    *out << s.name;
}

class shutdown_signals : public testing::TestWithParam<shutdown_signal> {};

TEST_P(shutdown_signals, end_the_monitor_with_status_0_and_its_child_follows)
{
    scenario s;
    s.start_monitor();
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    pid_t child = s.probe_child();
    ASSERT_GT(child, 0);
    size_t events_before = s.events().size();

    EXPECT_EQ(s.signal_monitor(GetParam().number, patience), 0);
    /* The child must leave by itself once it finds its request pipe
       closed. It may end while its parent is still exiting (and be reaped
       by it) or after, as a child of this process. */
    double deadline = monotonic_seconds() + patience;
    while (process_alive(child) && monotonic_seconds() < deadline) {
        waitpid(child, nullptr, WNOHANG);
        sleep_seconds(0.01);
    }
    EXPECT_FALSE(process_alive(child)) << "probe child " << child << " still runs";
    EXPECT_EQ(s.events().size(), events_before);
}

INSTANTIATE_TEST_SUITE_P(scenarios, shutdown_signals,
                         testing::Values(shutdown_signal{"SIGTERM", SIGTERM}, shutdown_signal{"SIGQUIT", SIGQUIT}),
                         [](const testing::TestParamInfo<shutdown_signal>& info) { return info.param.name; });

TEST(lifecycle, probe_child_killed_from_outside_is_replaced_without_a_restart)
{
    scenario s;
    s.start_monitor();
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    pid_t first = s.probe_child();
    ASSERT_GT(first, 0);
    size_t trace_before = s.trace().size();

    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_TRUE(s.wait_trace("Starting monitor child process", trace_before, patience)) << s.trace().substr(trace_before);
    ASSERT_TRUE(s.wait_trace(online_answered, trace_before, patience)) << s.trace().substr(trace_before);
    pid_t second = s.probe_child();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(statuses(s), (std::vector<int>{4, 0}));
    EXPECT_TRUE(controls(s).empty());
}

TEST(lifecycle, trace_rotation_replaces_the_probe_child_and_keeps_monitoring)
{
    scenario s;
    s.start_monitor({{"DEBUG_LOG_SIZE", "4000"}});
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    pid_t first = s.probe_child();
    ASSERT_GT(first, 0);

    /* Two rotations: the newest old generation is .0, the one before .1. */
    std::string rotated = s.trace_path() + ".0";
    std::string older = s.trace_path() + ".1";
    double deadline = monotonic_seconds() + patience;
    while (!file_exists(older) && monotonic_seconds() < deadline)
        sleep_seconds(0.05);
    ASSERT_TRUE(file_exists(older)) << s.trace();

    /* After a rotation the parent stops its child, and the next cycle's
       child connects and probes into the new file. */
    ASSERT_TRUE(s.wait_trace("Starting monitor child process", 0, patience)) << s.trace();
    ASSERT_TRUE(s.wait_trace(online_answered, 0, patience)) << s.trace();
    EXPECT_NE(read_file(rotated).find("Stopping child process"), std::string::npos);
    EXPECT_NE((read_file(rotated) + s.trace()).find("CHILD: Connecting to ORCL as rdbmon"), std::string::npos);
    /* With so small a size the trace rotates every few cycles, and a
       rotation leaves a moment with no child: wait for the next one. */
    pid_t later = 0;
    poll_until([&] { return (later = s.probe_child()) > 0 && later != first; }, patience);
    EXPECT_GT(later, 0);
    EXPECT_NE(later, first);
    EXPECT_FALSE(process_alive(first));
    /* Nothing of this is a failure of the database. */
    EXPECT_EQ(statuses(s), (std::vector<int>{4, 0}));
    EXPECT_TRUE(controls(s).empty());
}

} // namespace
