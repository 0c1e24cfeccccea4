/*
 * Checks how the parent waits for the probe child's answer and what it concludes from the time
 * taken. The tests script the child's operations to hang, fail, exit or close a pipe, send a
 * request, call read_response() and then look at last_error, timeout_count, the trace and the
 * process-wide timing statistics. Those statistics are static members that outlive a monitor
 * object, so they are reset around each fixture test. The last tests call the percentage,
 * judgement and extension functions directly, with times too long to wait for.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "dbms_monitor.h"
#include "dbms_monitor_timing.h"
#include "monitor_fixture.h"
#include "scripted_monitor.h"

namespace {

// Uses the monotonic clock, so that setting the system time during a test cannot distort a
// measured wait. Fractions are cut off: 12 s and 345678901 ns give 12345.
long long now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

class response_timing_test : public monitor_fixture {
protected:
    void SetUp() override
    {
        trace_to_file(2);
        reset_timing();
    }
    void TearDown() override
    {
        // The reset is repeated here so that an extension or a history left by one test does not
        // change the wait budget in tests of other fixtures in the same process.
        reset_timing();
        monitor_fixture::TearDown();
    }

    /* The process-wide timing as at monitor start. */
    static void reset_timing()
    {
        dbms_monitor::timeout_extension = 0;
        dbms_monitor::response_count = 0;
        // Starting at the largest value makes the first response the lowest, whatever it took; the
        // highest starts at 0 for the same reason.
        dbms_monitor::lowest_response_time = INT64_MAX;
        dbms_monitor::highest_response_time = 0;
        dbms_monitor::total_response_time = 0;
        dbms_monitor::previous_response_time = 0;
    }
};

// Neither text contains the other: "exceeded timeout" does not occur in "exceeded extended
// timeout". The tests can therefore count each message separately.
const char plain_timeout[] =
    "Fault monitor probe response time exceeded timeout (%d secs). The timeout for subsequent "
    "probes will be temporarily increased by 10%";
const char extended_timeout[] =
    "Fault monitor probe response time exceeded extended timeout (%d secs). The database should be "
    "checked for hangs or locking problems, or the probe timeout should be increased accordingly";

// Replaces the first %d only, which leaves the "10%" later in the text alone. The format must
// contain a %d: without one, find() gives npos and replace() throws.
std::string with_number(const char* format, int number)
{
    std::string text = format;
    text.replace(text.find("%d"), 2, std::to_string(number));
    return text;
}

} // namespace

TEST_F(response_timing_test, a_hung_child_is_aborted_at_the_timeout_and_the_extension_set_once)
{
    scripted_monitor m;
    use(m);
    m.monitored_resource->probe_timeout = 0; // first wait 0 s, then 0 + 1
    // One hang for each of the three children, every one of which gets a single CONNECT request
    // and must still be busy when its wait ends.
    m.add(OP_CONNECT, script_step::hang(10000));
    m.add(OP_CONNECT, script_step::hang(10000));
    m.add(OP_CONNECT, script_step::hang(10000));

    const pid_t first = m.create_child();
    ASSERT_GT(first, 0);
    m.db_state = CONNECT;
    ASSERT_TRUE(m.send_request());
    // A timeout counts as a handled outcome: the return value is true and the failure is found in
    // last_error. False is kept for a lost child or a broken pipe, as tested further down.
    EXPECT_TRUE(m.read_response());
    EXPECT_EQ(m.last_error.type, TIMEOUT_ERROR);
    EXPECT_EQ(m.last_error.number, 1);
    EXPECT_EQ(m.timeout_count, 1);
    EXPECT_EQ(dbms_monitor::timeout_extension, 1); // 0 / 10 gives 0, so 1
    EXPECT_EQ(m.child_pid, -1);
    EXPECT_EQ(m.read_fd, -1);
    EXPECT_TRUE(wait_until_gone(first));
    EXPECT_TRUE(traced(with_number(plain_timeout, 0)));
    EXPECT_TRUE(traced("Aborting child process " + std::to_string(first)));

    // The next child hangs too: the wait now allows 1 second.
    for (int round = 2; round <= 3; ++round) {
        const pid_t next = m.create_child();
        ASSERT_GT(next, 0);
        ASSERT_TRUE(m.send_request());
        const long long start = now_ms();
        EXPECT_TRUE(m.read_response());
        const long long waited = now_ms() - start;
        // The bounds leave room for scheduling, yet 3000 ms is far below the 10 s hang, so the
        // return can only come from the timeout and not from an answer.
        EXPECT_GE(waited, 900);
        EXPECT_LT(waited, 3000);
        EXPECT_EQ(m.last_error.type, TIMEOUT_ERROR);
        EXPECT_EQ(m.last_error.number, round);
        EXPECT_EQ(m.timeout_count, round);
        // The extension does not add up. It stays at 1 through rounds 2 and 3 instead of growing
        // with each timeout.
        EXPECT_EQ(dbms_monitor::timeout_extension, 1);
        EXPECT_TRUE(wait_until_gone(next));
    }
    // The extended message names the budget in force, 0 + 1 = 1 second, and appears in rounds 2
    // and 3; the plain one appears in the first round alone.
    EXPECT_EQ(count_traced(with_number(extended_timeout, 1)), 2);
    EXPECT_EQ(count_traced("exceeded timeout"), 1);
    // Timeouts are not responses.
    EXPECT_EQ(dbms_monitor::response_count, 0);
    // The time spent waiting is still kept as the previous response time, so the next change is
    // measured against it.
    EXPECT_GE(dbms_monitor::previous_response_time, 900);
}

TEST_F(response_timing_test, the_first_response_sets_every_statistic)
{
    scripted_monitor m;
    use(m);
    m.monitored_resource->probe_timeout = 1;
    m.add(OP_CONNECT, script_step::hang(150));
    ASSERT_GT(m.create_child(), 0);
    // Set by hand to show that an answer in time clears the run of timeouts.
    m.timeout_count = 3;
    m.db_state = CONNECT;
    ASSERT_TRUE(m.send_request());
    EXPECT_TRUE(m.read_response());
    EXPECT_EQ(m.last_error.type, NO_ERROR);
    EXPECT_EQ(m.timeout_count, 0);
    EXPECT_EQ(dbms_monitor::response_count, 1);
    // After a single response the total is that response's own time, so it serves as the expected
    // value for the lowest, highest and previous times and for the average.
    const int64_t time = dbms_monitor::total_response_time;
    EXPECT_GE(time, 140);
    EXPECT_LT(time, 1000);
    EXPECT_EQ(dbms_monitor::lowest_response_time, time);
    EXPECT_EQ(dbms_monitor::highest_response_time, time);
    EXPECT_EQ(dbms_monitor::previous_response_time, time);
    const std::string t = std::to_string(time);
    // The previous time starts at 0, so the change equals the whole response time and carries a
    // plus sign.
    EXPECT_TRUE(traced("Probe response time = " + t + " msecs, change = +" + t + "\n"));
    EXPECT_TRUE(traced("Lowest time since start = " + t + ", highest time = " + t +
                       ", average time = " + t + "\n"));
    EXPECT_TRUE(traced("% of timeout (1 secs)\n"));

    // A second, faster response: lowest drops, the change is negative.
    ASSERT_TRUE(m.send_request());
    EXPECT_TRUE(m.read_response());
    EXPECT_EQ(dbms_monitor::response_count, 2);
    EXPECT_LT(dbms_monitor::lowest_response_time, time);
    EXPECT_EQ(dbms_monitor::highest_response_time, time);
    EXPECT_TRUE(traced(" msecs, change = -"));
    EXPECT_TRUE(stop_and_wait(m));
}

// What decides the error number is whether the child still lives, not which call failed: both a
// failed request write and a failed response read can end in either number.
TEST_F(response_timing_test, a_dead_child_gives_101_and_a_broken_pipe_with_a_live_child_102)
{
    struct {
        const char* what;
        scripted_operation operation;
        script_step step;
        bool wait_for_death;  // let the child end before the parent goes on
        bool send_fails;      // the request write fails, not the response read
        long number;
        bool notice;          // "Error when sending message to child"
    } cases[] = {
        {"child exits before answering", OP_CONNECT, script_step::exit_child(), true, false,
         INTERNAL_ERROR_CHILD_DIED, false},
        {"child closes its response pipe", OP_CONNECT, script_step::close_response_pipe(), false, false,
         INTERNAL_ERROR_CHILD_PIPE, false},
        {"child gone before the request", OP_SETUP_CHILD, script_step::exit_child(), true, true,
         INTERNAL_ERROR_CHILD_DIED, false},
        {"child closes its request pipe", OP_SETUP_CHILD, script_step::close_request_pipe(), false, true,
         INTERNAL_ERROR_CHILD_PIPE, true},
    };
    for (const auto& c : cases) {
        // traced() looks through the whole file, so a message from an earlier case would otherwise
        // satisfy or break the checks of this one.
        write_file(dir.file("trace"), "");
        scripted_monitor m;
        use(m);
        m.monitored_resource->probe_timeout = 5;
        m.add(c.operation, c.step);
        const pid_t pid = m.create_child();
        ASSERT_GT(pid, 0) << c.what;
        if (c.send_fails && !c.wait_for_death) {
            // Until the child has closed its end the write would succeed.
            pollfd end{m.write_fd, POLLOUT, 0};
            // Poll reports POLLERR on a pipe's write end once no read end is open, even though
            // only POLLOUT was asked for. The pauses add up to at most 1000 times 2 ms, about 2
            // seconds.
            for (int i = 0; i < 1000; ++i) {
                ASSERT_GE(poll(&end, 1, 0), 0);
                if ((end.revents & POLLERR) != 0)
                    break;
                usleep(2000);
            }
            ASSERT_NE(end.revents & POLLERR, 0) << c.what;
        }
        if (c.send_fails && c.wait_for_death) {
            ASSERT_TRUE(wait_until_gone(pid)) << c.what;
        }
        m.db_state = CONNECT;
        const boolean_t sent = m.send_request();
        EXPECT_EQ(sent, c.send_fails ? FALSE : TRUE) << c.what;
        if (sent) {
            if (c.wait_for_death) {
                // The child read the request and left: only the end of the pipe is left to read.
                ASSERT_TRUE(wait_until_gone(pid)) << c.what;
            }
            EXPECT_FALSE(m.read_response()) << c.what;
            EXPECT_TRUE(traced("Error in reading response from fault monitor child\n")) << c.what;
        }
        EXPECT_EQ(m.last_error.type, INTERNAL_ERROR) << c.what;
        EXPECT_EQ(m.last_error.number, c.number) << c.what;
        EXPECT_EQ(m.timeout_count, 0) << c.what;
        // "Broken pipe" is the text for EPIPE, so the write has to return an error here; a SIGPIPE
        // with its default action would end the test process instead.
        EXPECT_EQ(traced("Error when sending message to child Broken pipe"), c.notice) << c.what;
        // Only a child that is still alive has to be aborted, and that also resets child_pid. A
        // child that has already died gets no signal.
        const bool aborted = c.number == INTERNAL_ERROR_CHILD_PIPE;
        EXPECT_EQ(traced("Aborting child process"), aborted) << c.what;
        if (aborted) {
            EXPECT_EQ(m.child_pid, -1) << c.what;
        }
        EXPECT_TRUE(wait_until_gone(pid)) << c.what;
        // Closes the pipe ends that are still open where no abort took place; after an abort there
        // is nothing left to do.
        m.child_cleanup();
    }
}

TEST_F(response_timing_test, a_child_killed_without_answering_gives_101_every_time)
{
    // Killed at once or in the middle of a hung statement: the end of the
    // pipe comes before the kernel has released the child, and the answer
    // must not depend on which the parent sees first.
    for (int run = 0; run < 50; ++run) {
        write_file(dir.file("trace"), "");
        scripted_monitor m;
        use(m);
        m.monitored_resource->probe_timeout = 10;
        m.add(OP_READ_STATISTICS, script_step::hang(10000));
        const pid_t pid = m.create_child();
        ASSERT_GT(pid, 0);
        m.db_state = ONLINE;
        ASSERT_TRUE(m.send_request());
        // Odd runs wait until the child has entered the hung read, even runs kill it straight
        // away, perhaps before it has read the request. Both moments get 25 runs.
        if (run % 2 == 1) {
            for (int i = 0; i < 1000 && m.calls_of(OP_READ_STATISTICS) == 0; ++i)
                usleep(1000);
            ASSERT_EQ(m.calls_of(OP_READ_STATISTICS), 1) << run;
        }
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        EXPECT_FALSE(m.read_response()) << run;
        EXPECT_EQ(m.last_error.type, INTERNAL_ERROR) << run;
        EXPECT_EQ(m.last_error.number, INTERNAL_ERROR_CHILD_DIED) << run;
        EXPECT_TRUE(traced("Error in reading response from fault monitor child\n")) << run;
        // An abort here would mean that the parent took the dying child for a live one with a
        // broken pipe, the case with the other error number.
        EXPECT_FALSE(traced("Aborting child process")) << run;
        EXPECT_FALSE(m.child_running()) << run;
        m.child_cleanup();
    }
}

TEST_F(response_timing_test, a_child_whose_connect_failed_is_gone_once_its_answer_is_read)
{
    // Repeated because this is a race: the child answers first and exits afterwards.
    // read_response() may return only when the exit can be seen, or the caller could send its next
    // request to a child that is about to leave.
    for (int run = 0; run < 20; ++run) {
        scripted_monitor m;
        use(m);
        m.add(OP_CONNECT, script_step::fail(1034));
        ASSERT_GT(m.create_child(), 0);
        m.db_state = CONNECT;
        ASSERT_TRUE(m.send_request());
        EXPECT_TRUE(m.read_response()) << run;
        EXPECT_EQ(m.last_error.number, 1034) << run;
        EXPECT_FALSE(m.child_running()) << run;
        m.child_cleanup();
    }
}

TEST_F(response_timing_test, a_stale_response_is_dropped_and_the_wait_goes_on_with_less_time)
{
    struct {
        int stale_delay_ms;
        int budget_after;
    } cases[] = {
        {0, 3},    // within the first second: the budget stays
        {1300, 2}, // one whole second gone
    };
    for (const auto& c : cases) {
        write_file(dir.file("trace"), "");
        reset_timing();
        scripted_monitor m;
        use(m);
        m.monitored_resource->probe_timeout = 3;
        // The delay belongs to the earlier CONNECT request. The DONT_CARE request runs no database
        // operation, so its answer follows the stale one at once.
        m.add(OP_CONNECT, script_step::hang(c.stale_delay_ms));
        ASSERT_GT(m.create_child(), 0);

        // An earlier request, id 9, whose answer comes late.
        const probe_request earlier{CONNECT, 9};
        // Written straight into the pipe, past send_request(), so message_id does not move. The
        // child answers in order, first id 9 and then id 1, which is the one the parent waits for.
        ASSERT_EQ(write(m.write_fd, &earlier, sizeof earlier), 8);
        m.db_state = DONT_CARE;
        ASSERT_TRUE(m.send_request());
        ASSERT_EQ(m.message_id, 1);
        // A leftover error and count show that the matching answer clears both.
        m.last_error.set(LOG_SCAN_ERROR, 0);
        m.timeout_count = 2;
        EXPECT_TRUE(m.read_response());
        EXPECT_EQ(m.last_error.type, NO_ERROR);
        EXPECT_EQ(m.last_error.number, 0);
        EXPECT_EQ(m.timeout_count, 0);
        EXPECT_EQ(dbms_monitor::response_count, 2); // the stale one counts too
        EXPECT_TRUE(traced("Mismatch in message id.Request id in parent: 1 Response message id: 9\n"));
        EXPECT_TRUE(traced("Timeout for next read (seconds) " + std::to_string(c.budget_after) + "\n"))
            << trace_text();
        EXPECT_TRUE(stop_and_wait(m));
    }
}

TEST_F(response_timing_test, another_childs_end_does_not_cut_the_wait_short)
{
    scripted_monitor m;
    use(m);
    // With a budget of 1 second the first answer, after 600 ms, is in time, while the second,
    // after 3000 ms, is not. The other child ends after about 200 ms, within both waits.
    m.monitored_resource->probe_timeout = 1;
    m.add(OP_CONNECT, script_step::hang(600));
    m.add(OP_CONNECT, script_step::hang(3000));
    const pid_t pid = m.create_child();
    ASSERT_GT(pid, 0);
    m.db_state = CONNECT;
    // Another child that ends during each wait: its termination signal
    // interrupts the wait, which goes on while the probe child runs.
    const auto short_lived_child = [] {
        const pid_t other = fork();
        if (other == 0) {
            usleep(200000);
            // _exit() keeps this copy of the test process from running exit handlers or flushing
            // output buffers it shares in content with the parent.
            _exit(0);
        }
        return other;
    };
    ASSERT_TRUE(m.send_request());
    ASSERT_GE(short_lived_child(), 0);
    m.timeout_count = 4;
    EXPECT_TRUE(m.read_response());
    EXPECT_EQ(m.last_error.type, NO_ERROR);
    EXPECT_EQ(m.timeout_count, 0);
    EXPECT_EQ(dbms_monitor::response_count, 1);

    ASSERT_TRUE(m.send_request());
    ASSERT_GE(short_lived_child(), 0);
    const long long start = now_ms();
    EXPECT_TRUE(m.read_response());
    // A wait given up at the signal would return after about 200 ms, and one started over in full
    // would pass the 1 second budget.
    EXPECT_GE(now_ms() - start, 900);
    EXPECT_EQ(m.last_error.type, TIMEOUT_ERROR);
    EXPECT_EQ(m.last_error.number, 1);
    EXPECT_TRUE(traced("Aborting child process " + std::to_string(pid)));
    EXPECT_TRUE(wait_until_gone(pid));
}

TEST_F(response_timing_test, a_negative_budget_returns_at_once_and_leaves_the_error)
{
    scripted_monitor m;
    m.monitored_resource->probe_timeout = -1;
    m.last_error.set(DBMS_ERROR, 1033);
    // An arbitrary mark: if it is unchanged afterwards, no response time was recorded.
    dbms_monitor::previous_response_time = 77;
    const long long start = now_ms();
    EXPECT_TRUE(m.read_response());
    EXPECT_LT(now_ms() - start, 500);
    EXPECT_EQ(m.last_error.type, DBMS_ERROR);
    EXPECT_EQ(m.last_error.number, 1033);
    EXPECT_EQ(dbms_monitor::previous_response_time, 77);
    EXPECT_FALSE(traced("Probe response time"));
}

TEST_F(response_timing_test, a_budget_of_0_takes_a_waiting_response_with_0_percent)
{
    scripted_monitor m;
    use(m);
    m.monitored_resource->probe_timeout = 0;
    ASSERT_GT(m.create_child(), 0);
    m.db_state = DONT_CARE;
    ASSERT_TRUE(m.send_request());
    // Wait until the answer is in the pipe.
    pollfd answer{m.read_fd, POLLIN, 0};
    // A budget of 0 allows no waiting, so the answer must already be in the pipe; otherwise the
    // read would end as a timeout and set the extension.
    ASSERT_EQ(poll(&answer, 1, 3000), 1);
    EXPECT_TRUE(m.read_response());
    EXPECT_EQ(m.last_error.type, NO_ERROR);
    // No share of a zero budget can be computed, so both percentages are given as 0. That stays
    // under the 90% limit, and the extension remains 0.
    EXPECT_TRUE(traced("Probe response time = 0%, average response time = 0% of timeout (0 secs)\n"));
    EXPECT_EQ(dbms_monitor::timeout_extension, 0);
    EXPECT_TRUE(stop_and_wait(m));
}

TEST_F(response_timing_test, slow_averages_extend_and_fast_responses_end_the_extension)
{
    scripted_monitor m;
    use(m);
    m.monitored_resource->probe_timeout = 1;
    ASSERT_GT(m.create_child(), 0);
    m.db_state = DONT_CARE;

    // A long history of slow responses: only the average breaches 90%.
    dbms_monitor::response_count = 1;
    // With one earlier response of 10000 ms, a quick second one brings the average to about 5000
    // ms, 500% of the 1 second budget, while the response itself stays far below 90%.
    dbms_monitor::total_response_time = 10000;
    ASSERT_TRUE(m.send_request());
    EXPECT_TRUE(m.read_response());
    // Computed in float and then cut off, to match the printed number: a total of 10001 gives
    // 5000.5 and so 5000.
    const int average = static_cast<int>(static_cast<float>(dbms_monitor::total_response_time) / 2.0f);
    EXPECT_TRUE(traced("Fault monitor probe average response time of " + std::to_string(average) +
                       " msecs exceeds 90% of probe timeout (1 secs). The timeout for subsequent probes "
                       "will be temporarily increased by 10%\n"))
        << trace_text();
    EXPECT_EQ(dbms_monitor::timeout_extension, 1);

    // Still slow on average: the message again, the extension unchanged.
    ASSERT_TRUE(m.send_request());
    EXPECT_TRUE(m.read_response());
    EXPECT_EQ(count_traced("Fault monitor probe average response time of "), 2);
    // The budget is now 1 + 1 = 2 seconds and the average about 10000 / 3 = 3333 ms, roughly 167%,
    // which is still too slow.
    EXPECT_TRUE(traced("exceeds 90% of probe timeout (2 secs)"));
    EXPECT_EQ(dbms_monitor::timeout_extension, 1);

    // A history of fast responses: both below 50% end the extension.
    dbms_monitor::response_count = 0;
    // With an empty history the average equals the new response, so both fall below 50% together.
    dbms_monitor::total_response_time = 0;
    ASSERT_TRUE(m.send_request());
    EXPECT_TRUE(m.read_response());
    EXPECT_EQ(dbms_monitor::timeout_extension, 0);
    EXPECT_TRUE(traced("Fault monitor probe response times are back below 50% of probe timeout. The "
                       "timeout will be reduced to it's configured value\n"));
    EXPECT_TRUE(stop_and_wait(m));
}

// The rules on the computation itself, with times that waiting would make slow.
TEST(response_rules, percentages_of_the_wait_budget)
{
    // The time is in milliseconds and the budget in seconds: 49500 of 99000 ms is 50%. Equality is
    // exact on purpose, since the limits at 50 and 90 are strict and a rounding error would tip a
    // boundary case.
    EXPECT_EQ(dbms_monitor_timing::budget_percentage(49500, 99), 50.0f);
    EXPECT_LT(dbms_monitor_timing::budget_percentage(49499, 99), 50.0f);
    EXPECT_EQ(dbms_monitor_timing::budget_percentage(81000, 90), 90.0f);
    EXPECT_GT(dbms_monitor_timing::budget_percentage(81001, 90), 90.0f);
    EXPECT_EQ(dbms_monitor_timing::budget_percentage(1234, 0), 0.0f);
    EXPECT_EQ(dbms_monitor_timing::budget_percentage(0, 90), 0.0f);
    EXPECT_FLOAT_EQ(dbms_monitor_timing::budget_percentage(45000, 90), 50.0f);
}

// The order of the rules matters: a response above 90% comes first, then an average above 90%. An
// extension ends only if there is one and both values are below 50%; anything between, such as 60%
// with an average of 90%, leaves it as it is.
TEST(response_rules, judging_a_response)
{
    namespace m = dbms_monitor_timing;
    struct {
        float response, average;
        int extension;
        m::extension_rule rule;
    } cases[] = {
        {m::budget_percentage(49500, 99), 10, 9, m::KEEP_EXTENSION},     // exactly 50: not below
        {m::budget_percentage(49499, 99), 10, 9, m::END_EXTENSION},
        {10, m::budget_percentage(49500, 99), 9, m::KEEP_EXTENSION},     // the average at 50
        {10, 10, 0, m::KEEP_EXTENSION},                                  // nothing to end
        {m::budget_percentage(81000, 90), 10, 0, m::KEEP_EXTENSION},     // exactly 90: not above
        {m::budget_percentage(81001, 90), 10, 0, m::EXTEND_FOR_RESPONSE},
        {95, 10, 9, m::EXTEND_FOR_RESPONSE},                             // again while extended
        {95, 95, 0, m::EXTEND_FOR_RESPONSE},                             // the response first
        {10, 95, 0, m::EXTEND_FOR_AVERAGE},                              // the average alone
        {60, m::budget_percentage(81000, 90), 0, m::KEEP_EXTENSION},
        {0, 0, 0, m::KEEP_EXTENSION},                                    // a budget of 0
        {0, 0, 1, m::END_EXTENSION},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m::judge_response(c.response, c.average, c.extension), c.rule)
            << c.response << " " << c.average << " " << c.extension;
}

TEST(response_rules, the_extension_is_a_tenth_of_the_budget_and_at_least_1)
{
    // Integer division cuts off, so 99 gives 9 and 25 gives 2. Budgets below 10 would give 0,
    // which stands for no extension, and are raised to 1.
    EXPECT_EQ(dbms_monitor_timing::extension_for(90), 9);
    EXPECT_EQ(dbms_monitor_timing::extension_for(99), 9);
    EXPECT_EQ(dbms_monitor_timing::extension_for(5), 1);
    EXPECT_EQ(dbms_monitor_timing::extension_for(1), 1);
    EXPECT_EQ(dbms_monitor_timing::extension_for(0), 1);
    EXPECT_EQ(dbms_monitor_timing::extension_for(25), 2);
}
