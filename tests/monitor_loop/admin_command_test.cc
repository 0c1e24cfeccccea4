/* The end of monitoring: the process monitor's administration command run
   without a shell, its exit code, and no child left behind. */

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "admin_command.h"
#include "dbms_monitor.h"
#include "dbms_monitor_parts.h"
#include "log_file.h"
#include "loop_support.h"
#include "standins.h"
#include "utility.h"

namespace {

// The tests look for this text both in the trace and in the final status request, so the two
// places must keep the same wording.
const char* const stopped_message = "Monitor stopped due to setup error or custom action.";
const std::string command_path = RDBMON_VIGILCTL_PATH;

/* Sets m up to stop at its first cycle, through an alert-log STOP entry,
   before any probe. */
void stop_at_first_cycle(dbms_monitor& m, const temp_dir& dir, const std::string& actions_path)
{
    m.monitored_resource->probe_interval = 1;
    m.monitored_resource->monitor_delay = 0;
    write_file(actions_path, entry("SCAN_LOG", "shutting down", "STOP", "operator stop"));
    // The monitor keeps a pointer into the caller's string, so actions_path must stay alive and
    // unchanged until monitoring has ended.
    m.action_file = const_cast<char*>(actions_path.c_str());
    const std::string alert = dir.file("alert.log");
    write_file(alert, "");
    // The log is attached while still empty and the matching line is appended afterwards, so the
    // scan finds it as newly written text. "instance shutting down" contains the entry's pattern
    // "shutting down".
    m.alert_log = dbms_monitor_parts::keep(new log_file(alert.c_str()));
    append_file(alert, "instance shutting down\n");
}

class admin_command_test : public monitor_fixture {
protected:
    framework fw;
    // Held by the fixture rather than by a helper, because monitors point into its characters
    // through action_file.
    std::string actions_path;

    void SetUp() override
    {
        trace_to_file(1);
        utility::open_resource("res", "grp");
        actions_path = dir.file("default_actions");
    }

    /* Runs the loop with the tag until it stops, checks that only the probe
       child is left (no zombie), ends that one and checks that it is
       reaped. */
    void run_with_tag(const char* tag)
    {
        loop_monitor m;
        use(m);
        stop_at_first_cycle(m, dir, actions_path);
        // The tag is not copied here, so the caller's characters have to last until monitor()
        // returns.
        m.monitor_tag = const_cast<char*>(tag);
        m.monitor();

        const std::vector<std::pair<pid_t, char>> left = children_of_test();
        // The administration command is a child too; a second element here would mean it was still
        // running or had not been reaped. ASSERT also protects the accesses to left[0] below.
        ASSERT_EQ(left.size(), 1u) << "only the probe child is left";
        EXPECT_EQ(left[0].first, m.child_pid);
        // 'Z' is the process state of a zombie, one that has ended but has not been waited for.
        EXPECT_NE(left[0].second, 'Z');
        // Copied first, since stop_child resets the pid in the monitor.
        const pid_t child = m.child_pid;
        m.stop_child();
        EXPECT_TRUE(wait_until_gone(child)) << "the probe child is still reaped";
        EXPECT_TRUE(children_of_test().empty());
        EXPECT_EQ(fw.events().back(), std::string("status 4 \"") + stopped_message + "\"");
    }
};

TEST_F(admin_command_test, tag_reaches_the_command_as_one_unchanged_argument)
{
    SKIP_WITHOUT_STANDINS();
    // The third tag tries to create this file through a command list, $( ) and backquotes. If a
    // shell interpreted the tag, the file would exist at the end.
    const std::string marker = dir.file("shell_ran");
    struct tag_case {
        std::string tag;
        std::string recorded; /* as the stand-in quotes it */
    };
    const std::vector<tag_case> cases = {
        {"rdbmon-res.pmf", "\"-s\" \"rdbmon-res.pmf\""},
        {"two  blanks and\ta tab", "\"-s\" \"two  blanks and\\ta tab\""},
        {"x; touch " + marker + " && $(touch " + marker + ") `touch " + marker + "` | > < * ? ' \" \\ ~",
         "\"-s\" \"x; touch " + marker + " && $(touch " + marker + ") `touch " + marker +
             "` | > < * ? ' \\\" \\\\ ~\""},
        {"", "\"-s\" \"\""},
    };
    // The recorded calls pile up in fw over the cases, so the total must grow by exactly one per
    // run.
    size_t runs = 0;
    for (const tag_case& c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_EQ(truncate(dir.file("trace").c_str(), 0), 0);
        run_with_tag(c.tag.c_str());
        ++runs;
        const std::vector<std::string> calls = fw.vigilctl_calls();
        ASSERT_EQ(calls.size(), runs);
        EXPECT_EQ(calls.back(), c.recorded);
        const std::string text = trace_text();
        // Unlike the recorded call, the trace shows the tag raw, without quotes or escapes; the
        // empty tag leaves just a blank after -s.
        EXPECT_NE(text.find("Disabling monitor using " + command_path + " -s " + c.tag + "\n"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("Error when disabling restart"), std::string::npos) << text;
    }
    EXPECT_FALSE(file_exists(marker)) << "no shell ran";
}

TEST_F(admin_command_test, nonzero_exit_code_is_traced_and_the_stop_is_still_reported)
{
    SKIP_WITHOUT_STANDINS();
    fw.vigilctl_exit(3);
    run_with_tag("res tag");
    const std::string text = trace_text();
    const std::string error_line = "Error when disabling restart: 3 when using " + command_path + " -s res tag\n";
    const size_t error_at = text.find(error_line);
    EXPECT_NE(error_at, std::string::npos) << text;
    // Searches from the end, so the comparison below asks that the last stop message comes after
    // the command's error: a failing command does not suppress the report.
    const size_t stopped_at = text.rfind(stopped_message);
    EXPECT_NE(stopped_at, std::string::npos);
    EXPECT_LT(error_at, stopped_at);
    EXPECT_EQ(fw.vigilctl_calls(), (std::vector<std::string>{"\"-s\" \"res tag\""}));
}

// monitor_tag is left unset. That differs from the empty tag above, which still runs the command
// with an empty argument.
TEST_F(admin_command_test, without_a_tag_no_command_runs_and_the_stop_is_reported)
{
    loop_monitor m;
    use(m);
    stop_at_first_cycle(m, dir, actions_path);
    m.monitor();
    EXPECT_TRUE(fw.vigilctl_calls().empty());
    const std::string text = trace_text();
    EXPECT_EQ(text.find("Disabling monitor using"), std::string::npos);
    EXPECT_NE(text.find(stopped_message), std::string::npos);
    EXPECT_EQ(fw.events(), (std::vector<std::string>{"status 4 \"\"", std::string("status 4 \"") + stopped_message + "\""}));
    // Stopping the loop leaves the probe child running, so the test has to end it.
    m.stop_child();
}

/* Without the monitor's child-termination disposition its own children
   would become zombies: the command's exit code is still read and the
   process that started it is reaped. */
TEST(admin_command_default_dispositions, exit_code_is_read_and_nothing_is_left_behind)
{
    SKIP_WITHOUT_STANDINS();
    trace_guard guard;
    temp_dir dir;
    framework fw;
    trace::trace_level = 1;
    trace::open_trace_file(dir.file("trace").c_str());
    utility::open_resource("res", "grp");
    fw.vigilctl_exit(9);
    // Empties the stdio buffers before the monitor forks, since a child would inherit any pending
    // output and could write it a second time.
    fflush(nullptr);

    loop_monitor m;
    const std::string actions_path = dir.file("default_actions");
    stop_at_first_cycle(m, dir, actions_path);
    m.monitor_tag = const_cast<char*>("tag");
    m.monitor();

    const std::string text = strip_time_stamps(read_file(dir.file("trace")));
    EXPECT_NE(text.find("Error when disabling restart: 9 when using " + command_path + " -s tag\n"),
              std::string::npos)
        << text;
    const std::vector<std::pair<pid_t, char>> left = children_of_test();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].first, m.child_pid);
    // Must precede kill: a pid of -1 would signal every process the user may signal, and 0 the
    // whole process group.
    ASSERT_GT(m.child_pid, 0);
    EXPECT_EQ(kill(m.child_pid, SIGKILL), 0);
    // With the default disposition nobody reaps the killed child automatically. waitpid collects
    // it, and returning its pid shows that it had not been reaped before.
    EXPECT_EQ(waitpid(m.child_pid, nullptr, 0), m.child_pid);
    EXPECT_TRUE(children_of_test().empty());
}

/* The runner's exit code for each way a command can end, and no process of
   its own left behind. */
TEST(admin_command_runner, exit_code_of_each_ending)
{
    temp_dir dir;
    struct ending_case {
        const char* name;
        const char* script; /* null: no such file */
        int code;
    };
    // The "arguments" script ends with 0 only when it receives exactly two arguments, -s and "a
    // tag" unsplit; any mismatch falls through to exit 5.
    const ending_case cases[] = {
        {"success", "exit 0\n", 0},
        {"failure", "exit 3\n", 3},
        {"arguments", "[ $# = 2 ] && [ \"$1\" = -s ] && [ \"$2\" = \"a tag\" ] || exit 5\n", 0},
        {"signal", "kill -TERM $$\n", 128 + SIGTERM},
        {"missing", nullptr, 127},
    };
    for (const ending_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        // For the "missing" case no file is written, so the path handed to the runner does not
        // exist.
        if (c.script != nullptr) {
            write_file(path, std::string("#!/bin/sh\n") + c.script);
            // The script is executed directly by its path, which needs the execute permission as
            // well as the #! line.
            ASSERT_EQ(chmod(path.c_str(), 0700), 0);
        }
        EXPECT_EQ(run_admin_command(path.c_str(), "a tag"), c.code);
        // Checked after each ending, including the one where the command could not be started.
        EXPECT_TRUE(children_of_test().empty());
    }
}

} // namespace
