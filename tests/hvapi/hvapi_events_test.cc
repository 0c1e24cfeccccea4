// The event log of status reports and requests: format, order, quoting and
// appends from several processes.

#include "hvapi.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sim_state.h"

namespace {

struct event {
    long long ms;
    long pid;
    std::string rest; // the line after the pid
};

// Splits the log into events in file order. A bad line is reported as a test failure and left out,
// so the callers' checks on the number of events fail as well.
std::vector<event> parse_events(const std::string& log)
{
    std::vector<event> out;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find('\n', start);
        // An event ends with its newline, so a tail without one is a record written only in part.
        if (end == std::string::npos) {
            ADD_FAILURE() << "last line without newline: " << log.substr(start);
            break;
        }
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        // "<seconds>.<three digits of milliseconds> pid=<pid> <rest>"
        long long seconds = 0;
        int ms = 0;
        long pid = 0;
        // The %n at the end of the format stores how many characters were read and does not count
        // in the result of sscanf, hence 3 and not 4. A value still at -1 means that it was not
        // reached.
        int rest_at = -1;
        if (sscanf(line.c_str(), "%lld.%3d pid=%ld %n", &seconds, &ms, &pid, &rest_at) != 3 || rest_at < 0 ||
            line.find('.') + 4 != line.find(" pid=")) {
            ADD_FAILURE() << "bad event line: " << line;
            continue;
        }
        // The time becomes one number for comparing: 1714567890.123 turns into 1714567890123.
        out.push_back({seconds * 1000 + ms, pid, line.substr(static_cast<size_t>(rest_at))});
    }
    return out;
}

long long now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    // The division drops the part below a millisecond, which is the precision of the log, so the
    // first test can compare with inclusive bounds.
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

class hvapi_events_test : public sim_test {
protected:
    void SetUp() override
    {
        sim_test::SetUp();
        hvsim({"create", "ora-rs", "ora-rg"});
    }
};

} // namespace

TEST_F(hvapi_events_test, calls_are_logged_in_order_with_their_arguments)
{
    const long long before = now_ms();
    EXPECT_EQ(hvapi_resource_setstatus("ora-rs", "ora-rg", 4, ""), HVAPI_OK);
    EXPECT_EQ(hvapi_resource_setstatus("ora-rs", "ora-rg", 4, "Monitor stopped due to setup error or custom action."),
              HVAPI_OK);
    EXPECT_EQ(hvapi_resource_setstatus("ora-rs", "ora-rg", 0, nullptr), HVAPI_OK);
    // The literal is split after \x01 because the compiler would otherwise read the e as another
    // hex digit. The call covers a quote, a backslash, a newline, a tab, a control character and a
    // two-byte UTF-8 letter, and the last must come through unescaped.
    EXPECT_EQ(hvapi_resource_setstatus("ora-rs", "ora-rg", 2, "q\"b\\s\nn\tt\x01" "e\xc3\xa9"), HVAPI_OK);
    EXPECT_EQ(hvapi_control("RESTART", "ora-rg", "ora-rs"), HVAPI_OK);
    EXPECT_EQ(hvapi_control("RESOURCE_RESTART", "ora-rg", "ora-rs"), HVAPI_OK);
    EXPECT_EQ(hvapi_control("GIVEOVER", "ora-rg", "ora-rs"), HVAPI_OK);
    // Refused calls are logged too, with their code.
    EXPECT_EQ(hvapi_control("REBOOT", "ora-rg", "ora-rs"), HVAPI_ERR_INVAL);
    // A null argument is logged as (null) without quotes, which sets it apart from the empty
    // string, logged as "".
    EXPECT_EQ(hvapi_control(nullptr, "ora-rg", "ora-rs"), HVAPI_ERR_INVAL);
    EXPECT_EQ(hvapi_control("RESTART", "no-rg", "ora-rs"), HVAPI_ERR_NORG);
    EXPECT_EQ(hvapi_resource_setstatus("no-rs", "ora-rg", 0, ""), HVAPI_ERR_NORS);
    EXPECT_EQ(hvapi_resource_setstatus(nullptr, "ora-rg", 0, ""), HVAPI_ERR_INVAL);
    const long long after = now_ms();

    const std::vector<event> ev = parse_events(events());
    const std::vector<std::string> expected = {
        "setstatus resource=\"ora-rs\" group=\"ora-rg\" status=4 message=\"\" rc=0",
        "setstatus resource=\"ora-rs\" group=\"ora-rg\" status=4 "
        "message=\"Monitor stopped due to setup error or custom action.\" rc=0",
        "setstatus resource=\"ora-rs\" group=\"ora-rg\" status=0 message=(null) rc=0",
        "setstatus resource=\"ora-rs\" group=\"ora-rg\" status=2 message=\"q\\\"b\\\\s\\nn\\tt\\x01e\xc3\xa9\" rc=0",
        "control tag=\"RESTART\" group=\"ora-rg\" resource=\"ora-rs\" rc=0",
        "control tag=\"RESOURCE_RESTART\" group=\"ora-rg\" resource=\"ora-rs\" rc=0",
        "control tag=\"GIVEOVER\" group=\"ora-rg\" resource=\"ora-rs\" rc=0",
        "control tag=\"REBOOT\" group=\"ora-rg\" resource=\"ora-rs\" rc=4",
        "control tag=(null) group=\"ora-rg\" resource=\"ora-rs\" rc=4",
        "control tag=\"RESTART\" group=\"no-rg\" resource=\"ora-rs\" rc=2",
        "setstatus resource=\"no-rs\" group=\"ora-rg\" status=0 message=\"\" rc=3",
        "setstatus resource=(null) group=\"ora-rg\" status=0 message=\"\" rc=4",
    };
    // The loop indexes expected by the position in ev, so a difference in size must end the test
    // here.
    ASSERT_EQ(ev.size(), expected.size());
    long long previous = before;
    for (size_t i = 0; i < ev.size(); ++i) {
        EXPECT_EQ(ev[i].rest, expected[i]);
        EXPECT_EQ(ev[i].pid, static_cast<long>(getpid()));
        // Times may be equal, as several calls fit in one millisecond, but they must not go back.
        EXPECT_GE(ev[i].ms, previous);
        EXPECT_LE(ev[i].ms, after);
        previous = ev[i].ms;
    }
}

TEST_F(hvapi_events_test, appends_from_two_processes_never_mix)
{
    const int per_child = 300;
    const std::string filler(2500, 'x'); // long lines make a torn write likely
    pid_t pids[2];
    for (int c = 0; c < 2; ++c) {
        pids[c] = fork();
        ASSERT_GE(pids[c], 0);
        if (pids[c] == 0) {
            // The child counts its failures and hands them over in the exit status, since a failed
            // gtest check in a child would not reach the parent's result.
            int failures = 0;
            for (int i = 0; i < per_child; ++i) {
                const std::string message = std::to_string(c) + ":" + std::to_string(i) + ":" + filler;
                // Long and short records alternate, so a record of one child can meet either form
                // from the other.
                if (i % 2 == 0)
                    failures += hvapi_resource_setstatus("ora-rs", "ora-rg", c, message.c_str()) != HVAPI_OK;
                else
                    failures += hvapi_control("RESTART", "ora-rg", "ora-rs") != HVAPI_OK;
            }
            _exit(failures == 0 ? 0 : 1);
        }
    }
    // Both children must have ended before the log is read, or the count of 600 lines could come
    // up short.
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::vector<event> ev = parse_events(events());
    ASSERT_EQ(ev.size(), 2u * per_child);
    int next[2] = {0, 0};
    for (const event& e : ev) {
        const int c = e.pid == pids[0] ? 0 : e.pid == pids[1] ? 1 : -1;
        ASSERT_NE(c, -1) << "unknown pid " << e.pid;
        // The children's lines may interleave in any way, but each child's own must keep their
        // order, so each has its own counter. The third line of child 1 has i = 2 and must be a
        // setstatus with status=1 and a message that starts with "1:2:".
        const int i = next[c]++;
        if (i % 2 == 0)
            EXPECT_EQ(e.rest, "setstatus resource=\"ora-rs\" group=\"ora-rg\" status=" + std::to_string(c) +
                                  " message=\"" + std::to_string(c) + ":" + std::to_string(i) + ":" + filler +
                                  "\" rc=0");
        else
            EXPECT_EQ(e.rest, "control tag=\"RESTART\" group=\"ora-rg\" resource=\"ora-rs\" rc=0");
    }
    EXPECT_EQ(next[0], per_child);
    EXPECT_EQ(next[1], per_child);
}
