// What the simulated framework does with a request when the folder asks for
// it: restart counts over a window, the give-over mark, the caller ended.

#include "hvapi.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "captured_fd.h"
#include "sim_state.h"

namespace {

// Starts each test with 9 and 8 in the property file. No test here makes that many restarts, so
// counts() shows whether a value came from the file or was worked out from the history.
class hvapi_acts_test : public sim_test {
protected:
    hvapi_resource_handle handle = nullptr;

    void SetUp() override
    {
        sim_test::SetUp();
        hvsim({"create", "ora-rs", "ora-rg"});
        hvsim({"create", "other-rs", "ora-rg"});
        hvsim({"set", "ora-rs", "ora-rg", "standard", "Num_rg_restarts", "9"});
        hvsim({"set", "ora-rs", "ora-rg", "standard", "Num_resource_restarts", "8"});
        // The handle can be opened only now, since an open of a resource that does not exist is
        // refused.
        ASSERT_EQ(hvapi_resource_open("ora-rs", "ora-rg", &handle), HVAPI_OK);
    }
    void TearDown() override
    {
        hvapi_resource_close(handle);
        sim_test::TearDown();
    }

    /* Both counts of ora-rs, or -1 for a failed read. */
    std::vector<int> counts()
    {
        std::vector<int> out;
        for (const char* name : {"Num_rg_restarts", "Num_resource_restarts"}) {
            int value = -1;
            // The two counts keep their places, the group's first and the resource's second, even
            // when one read fails.
            out.push_back(hvapi_resource_get(handle, name, &value) == HVAPI_OK ? value : -1);
        }
        return out;
    }

    /* hvapi_control in a child process: its exit status (the code), or
       1000 + the signal that ended it. */
    int control_in_child(const char* tag)
    {
        const pid_t pid = fork();
        // The child leaves with _exit, so it runs neither the rest of the test nor the teardown on
        // the state it shares with the parent.
        if (pid == 0)
            _exit(hvapi_control(tag, "ora-rg", "ora-rs"));
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid)
            return -1;
        // An exit status fits in 0 to 255, so adding 1000 keeps the two outcomes apart: a child
        // ended by SIGTERM, signal 15, gives 1015, while one whose call returned 4 gives 4.
        return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
    }
};

std::string seconds_ago(int seconds)
{
    // The history wants exactly three digits after the point; the test of malformed files shows
    // that a time with one digit is refused.
    return std::to_string(static_cast<long long>(time(nullptr)) - seconds) + ".000";
}

} // namespace

TEST_F(hvapi_acts_test, off_by_default_a_request_changes_nothing)
{
    EXPECT_EQ(hvapi_control("RESTART", "ora-rg", "ora-rs"), HVAPI_OK);
    EXPECT_EQ(hvapi_control("RESOURCE_RESTART", "ora-rg", "ora-rs"), HVAPI_OK);
    EXPECT_EQ(hvapi_control("GIVEOVER", "ora-rg", "ora-rs"), HVAPI_OK);
    // Counting is off, so these are the property file's values from SetUp, and the three requests
    // left no history either.
    EXPECT_EQ(counts(), (std::vector<int>{9, 8}));
    EXPECT_FALSE(file_exists(state.file("restarts")));
    EXPECT_FALSE(file_exists(state.file("given-over")));
    // Turned on and off again: as before.
    hvsim({"act", "count-restarts", "60"});
    hvsim({"act", "count-restarts", "off"});
    hvsim({"act", "end-caller", "on"});
    hvsim({"act", "end-caller", "off"});
    EXPECT_EQ(control_in_child("RESTART"), HVAPI_OK);
    EXPECT_EQ(counts(), (std::vector<int>{9, 8}));
}

TEST_F(hvapi_acts_test, accepted_restarts_raise_the_counts_and_refused_ones_do_not)
{
    hvsim({"act", "count-restarts", "3600"});
    // Counted from the history alone: the property file's values are not read.
    EXPECT_EQ(counts(), (std::vector<int>{0, 0}));
    EXPECT_EQ(hvapi_control("RESTART", "ora-rg", "ora-rs"), HVAPI_OK);
    EXPECT_EQ(counts(), (std::vector<int>{1, 0}));
    EXPECT_EQ(hvapi_control("RESOURCE_RESTART", "ora-rg", "ora-rs"), HVAPI_OK);
    // For ora-rs this one must not count, but the group restart on the next line must, although it
    // too was asked for by other-rs. With the two requests before them that makes 2 and 1. The
    // GIVEOVER adds to neither.
    EXPECT_EQ(hvapi_control("RESOURCE_RESTART", "ora-rg", "other-rs"), HVAPI_OK);
    EXPECT_EQ(hvapi_control("RESTART", "ora-rg", "other-rs"), HVAPI_OK);
    EXPECT_EQ(hvapi_control("GIVEOVER", "ora-rg", "ora-rs"), HVAPI_OK);
    // A group restart counts for every resource of the group, a resource
    // restart for its own resource.
    EXPECT_EQ(counts(), (std::vector<int>{2, 1}));

    // Three ways to be refused: an injected code, an unknown tag and an unknown resource. None may
    // reach the history, so the counts stay at 2 and 1.
    hvsim({"inject", "control", "6"});
    EXPECT_EQ(hvapi_control("RESTART", "ora-rg", "ora-rs"), 6);
    hvsim({"clear", "control"});
    EXPECT_EQ(hvapi_control("REBOOT", "ora-rg", "ora-rs"), HVAPI_ERR_INVAL);
    EXPECT_EQ(hvapi_control("RESTART", "ora-rg", "no-rs"), HVAPI_ERR_NORS);
    EXPECT_EQ(counts(), (std::vector<int>{2, 1}));

    // The position 15 is the length of the time and a blank: ten digits of seconds, the point,
    // three of milliseconds and the blank. It also proves that the record is on the first line of
    // the group's file.
    EXPECT_EQ(read_file(state.file("restarts/ora-rg")).find("RESTART \"ora-rs\"\n"), 15u);
    const program_result r = run_program(HVSIM_PATH, {"restarts", "ora-rs", "ora-rg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Num_rg_restarts 2\nNum_resource_restarts 1\n");
}

TEST_F(hvapi_acts_test, only_restarts_within_the_window_count)
{
    hvsim({"act", "count-restarts", "60"});
    ASSERT_EQ(hvapi_control("RESTART", "ora-rg", "ora-rs"), HVAPI_OK);
    // With 60 seconds, the request just made and the restart by other-rs give 2, and the resource
    // restart 50 seconds ago gives 1. The line for ora-rs2 guards against matching names by their
    // beginning. The lines are not in order of time, so counting must not stop at the first one
    // that is too old. Records aged 50 leave a slow run ten seconds before they drop out.
    append_file(state.file("restarts/ora-rg"), seconds_ago(120) + " RESTART \"ora-rs\"\n" +
                                                   seconds_ago(61) + " RESOURCE_RESTART \"ora-rs\"\n" +
                                                   seconds_ago(50) + " RESTART \"other-rs\"\n" +
                                                   seconds_ago(50) + " RESOURCE_RESTART \"ora-rs\"\n" +
                                                   seconds_ago(50) + " RESOURCE_RESTART \"ora-rs2\"\n");
    EXPECT_EQ(counts(), (std::vector<int>{2, 1}));
    // A wider window takes the older ones in.
    hvsim({"act", "count-restarts", "3600"});
    EXPECT_EQ(counts(), (std::vector<int>{3, 2}));
}

TEST_F(hvapi_acts_test, malformed_settings_or_history_fail_with_one_clear_line)
{
    struct {
        const char* file;
        const char* content;
        const char* report;
    } cases[] = {
        {"acts/count-restarts", "0\n", "acts/count-restarts: not a number of seconds above 0"},
        {"acts/count-restarts", "-5\n", "acts/count-restarts: not a number of seconds above 0"},
        {"acts/count-restarts", "one hour\n", "acts/count-restarts: not a number of seconds above 0"},
        {"restarts/ora-rg", "1714567890.123 RESTART\n", "restarts/ora-rg: line 1: not \"<time> <tag> <resource>\""},
        {"restarts/ora-rg", "yesterday RESTART \"ora-rs\"\n",
         "restarts/ora-rg: line 1: not \"<time> <tag> <resource>\""},
        {"restarts/ora-rg", "1714567890.1 RESTART \"ora-rs\"\n",
         "restarts/ora-rg: line 1: not \"<time> <tag> <resource>\""},
    };
    // This test sets no act and records no restart beforehand, so it makes the directories for its
    // handwritten files itself.
    mkdir(state.file("acts").c_str(), 0755);
    mkdir(state.file("restarts").c_str(), 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.content);
        // Each case begins with a valid setting and an empty history and then spoils one of them,
        // so the report can come from that file alone.
        write_file(state.file("acts/count-restarts"), "60\n");
        write_file(state.file("restarts/ora-rg"), "");
        write_file(state.file(c.file), c.content);
        captured_fd err;
        int value = -1;
        EXPECT_EQ(hvapi_resource_get(handle, "Num_rg_restarts", &value), HVAPI_ERR_BADFILE);
        // A failed read leaves the caller's variable as it was.
        EXPECT_EQ(value, -1);
        EXPECT_EQ(err.text(), "hvapi: " + state.file(c.report) + "\n");
    }
    // A bad setting refuses the request, which is logged with its code.
    write_file(state.file("acts/count-restarts"), "0\n");
    captured_fd err;
    EXPECT_EQ(hvapi_control("RESTART", "ora-rg", "ora-rs"), HVAPI_ERR_BADFILE);
    // The request is refused before any restart is recorded, yet it still appears in the event
    // log.
    EXPECT_NE(events().find("control tag=\"RESTART\" group=\"ora-rg\" resource=\"ora-rs\" rc=5"), std::string::npos);
}

TEST_F(hvapi_acts_test, giveover_marks_the_group)
{
    hvsim({"act", "mark-giveover", "on"});
    EXPECT_EQ(hvapi_control("RESTART", "ora-rg", "ora-rs"), HVAPI_OK);
    EXPECT_FALSE(file_exists(state.file("given-over/ora-rg")));
    EXPECT_EQ(hvapi_control("GIVEOVER", "ora-rg", "ora-rs"), HVAPI_OK);
    const std::string mark = read_file(state.file("given-over/ora-rg"));
    // The 24 characters are 14 of time (ten digits, the point, three digits), a blank, the quoted
    // name with 8 and the newline. The next check cuts at 14 for the same reason.
    EXPECT_EQ(mark.size(), 24u) << mark;
    EXPECT_EQ(mark.substr(14), " \"ora-rs\"\n");
    // Counting is a setting of its own.
    EXPECT_EQ(counts(), (std::vector<int>{9, 8}));
}

TEST_F(hvapi_acts_test, end_caller_ends_it_with_sigterm_after_the_event_and_the_counts)
{
    hvsim({"act", "count-restarts", "3600"});
    hvsim({"act", "mark-giveover", "on"});
    hvsim({"act", "end-caller", "on"});
    struct {
        const char* tag;
        int fault; /* injected code of control, 0 for none */
        int outcome;
    } cases[] = {
        {"RESTART", 0, 1000 + SIGTERM},
        {"RESOURCE_RESTART", 0, 1000 + SIGTERM},
        {"GIVEOVER", 0, 1000 + SIGTERM},
        // A request that fails returns, with its code.
        {"RESTART", HVAPI_ERR_IO, HVAPI_ERR_IO},
        {"GIVEOVER", HVAPI_ERR_UNREACHABLE, HVAPI_ERR_UNREACHABLE},
        {"REBOOT", 0, HVAPI_ERR_INVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " fault " + std::to_string(c.fault));
        // An injected fault stays until it is cleared, so a case without one has to clear what an
        // earlier case may have left.
        if (c.fault != 0)
            hvsim({"inject", "control", std::to_string(c.fault)});
        else
            hvsim({"clear", "control"});
        // The request runs in a child because the signal would otherwise end the test program
        // itself.
        EXPECT_EQ(control_in_child(c.tag), c.outcome);
        EXPECT_NE(events().rfind(std::string("control tag=\"") + c.tag + "\" group=\"ora-rg\" resource=\"ora-rs\" rc=" +
                                 std::to_string(c.outcome > 1000 ? 0 : c.outcome) + "\n"),
                  std::string::npos);
    }
    // Of the six cases only the first RESTART and the RESOURCE_RESTART were accepted and count;
    // the RESTART with a fault adds nothing.
    EXPECT_EQ(counts(), (std::vector<int>{1, 1}));
    EXPECT_TRUE(file_exists(state.file("given-over/ora-rg")));

    // A caller that handles SIGTERM sees the request return.
    hvsim({"clear", "control"});
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    // This has to succeed before the request below, which runs in the test process and would end
    // it if SIGTERM still had its default action.
    ASSERT_EQ(sigaction(SIGTERM, &ignore, &saved), 0);
    EXPECT_EQ(hvapi_control("RESTART", "ora-rg", "ora-rs"), HVAPI_OK);
    // The old action is put back before the counts are checked, so a failing check cannot leave
    // the signal ignored for later tests.
    ASSERT_EQ(sigaction(SIGTERM, &saved, nullptr), 0);
    EXPECT_EQ(counts(), (std::vector<int>{2, 1}));
}
