/* The wait for the probe child's response: its timing, the timeout's
   extension and the reading of the response. */

#include "dbms_monitor.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include "compat.h"
#include "dbms_monitor_timing.h"
#include "syslog_wrapper.h"
#include "trace.h"

namespace timing = dbms_monitor_timing;

int dbms_monitor::timeout_extension = 0;
int64_t dbms_monitor::response_count = 0;
int64_t dbms_monitor::lowest_response_time = INT64_MAX;
int64_t dbms_monitor::highest_response_time = 0;
int64_t dbms_monitor::total_response_time = 0;
int64_t dbms_monitor::previous_response_time = 0;

namespace {

const int64_t nanoseconds_per_millisecond = 1000000;
const int64_t nanoseconds_per_second = 1000000000;

/* How long a child that is known to be ending is given to end, in
   milliseconds: it releases its database connection and memory first. */
const int child_exit_wait = 1000;

/* A wait budget that the arithmetic keeps within a 32-bit count. */
int clamp_budget(int64_t seconds)
{
    return seconds > INT_MAX ? INT_MAX : seconds < INT_MIN ? INT_MIN : static_cast<int>(seconds);
}

/* The extension rule: only a monitor without an extension gets one. */
void extend_timeout(int budget)
{
    if (dbms_monitor::timeout_extension == 0)
        dbms_monitor::timeout_extension = timing::extension_for(budget);
}

} // namespace

boolean_t dbms_monitor::read_response()
{
    TRACE_ENTERING();
    const int64_t probe_timeout = monitored_resource != nullptr ? monitored_resource->probe_timeout : 90;
    int budget = clamp_budget(static_cast<int64_t>(static_cast<int32_t>(probe_timeout)) + timeout_extension);

    for (;;) {
        if (budget < 0)
            return TRUE;

        pollfd response_fd{};
        response_fd.fd = read_fd;
        response_fd.events = POLLIN;
        const hrtime_t start = gethrtime();
        const hrtime_t deadline = start + static_cast<int64_t>(budget) * nanoseconds_per_second;
        int ready;
        for (;;) {
            const int64_t left = (deadline - gethrtime()) / nanoseconds_per_millisecond;
            ready = poll(&response_fd, 1, left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left));
            if (ready >= 0 || errno != EINTR)
                break;
            // Another child's end interrupts the wait too: wait on while the
            // probe child still runs. A probe child that has ended has closed
            // its end of the pipe by then, and the pipe tells what it left.
            if (!child_running()) {
                ready = poll(&response_fd, 1, 0);
                if (ready == 0) {
                    ready = -1;
                    errno = EINTR;
                }
                break;
            }
        }
        const hrtime_t end = gethrtime();

        const int64_t waited = end - start;
        const int64_t response_time = waited / nanoseconds_per_millisecond;
        const int64_t change = response_time - previous_response_time;
        trace::line(2, "Probe response time = ", static_cast<long>(response_time), " msecs, change = ",
                    change > 0 ? "+" : "", static_cast<long>(change));
        previous_response_time = response_time;

        if (ready == 0) {
            timeout_count += 1;
            last_error.set(TIMEOUT_ERROR, timeout_count);
            abort_child();
            if (timeout_extension != 0) {
                hvagent_syslog(LOG_ERR,
                               "Fault monitor probe response time exceeded extended timeout (%d secs). "
                               "The database should be checked for hangs or locking problems, or the "
                               "probe timeout should be increased accordingly",
                               budget);
            } else {
                hvagent_syslog(LOG_ERR,
                               "Fault monitor probe response time exceeded timeout (%d secs). The "
                               "timeout for subsequent probes will be temporarily increased by 10%%",
                               budget);
                extend_timeout(budget);
            }
            return TRUE;
        }

        if (ready < 0) {
            // The wait failed, or the child ended and interrupted it.
            last_error.set(INTERNAL_ERROR, INTERNAL_ERROR_CHILD_DIED);
            timeout_count = 0;
            return TRUE;
        }

        // A response, or the end of the pipe when the child has gone.
        timeout_count = 0;
        response_count += 1;
        if (response_time < lowest_response_time)
            lowest_response_time = response_time;
        if (response_time > highest_response_time)
            highest_response_time = response_time;
        total_response_time += response_time;

        const float average = static_cast<float>(total_response_time) / static_cast<float>(response_count);
        trace::line(2, "Lowest time since start = ", static_cast<long>(lowest_response_time),
                    ", highest time = ", static_cast<long>(highest_response_time), ", average time = ",
                    static_cast<double>(average));

        const float response_percentage = timing::budget_percentage(static_cast<float>(response_time), budget);
        const float average_percentage = timing::budget_percentage(average, budget);
        trace::line(2, "Probe response time = ", static_cast<double>(response_percentage),
                    "%, average response ", "time = ", static_cast<double>(average_percentage),
                    "% of timeout (", budget, " secs)");

        switch (timing::judge_response(response_percentage, average_percentage, timeout_extension)) {
        case timing::END_EXTENSION:
            hvagent_syslog(LOG_ERR, "Fault monitor probe response times are back below 50%% of probe "
                                    "timeout. The timeout will be reduced to it's configured value");
            timeout_extension = 0;
            break;
        case timing::EXTEND_FOR_RESPONSE:
            hvagent_syslog(LOG_ERR,
                           "Fault monitor probe response time of %d msecs exceeds 90%% of probe timeout "
                           "(%d secs). The timeout for subsequent probes will be temporarily increased "
                           "by 10%%",
                           static_cast<int>(response_time), budget);
            extend_timeout(budget);
            break;
        case timing::EXTEND_FOR_AVERAGE:
            hvagent_syslog(LOG_ERR,
                           "Fault monitor probe average response time of %d msecs exceeds 90%% of probe "
                           "timeout (%d secs). The timeout for subsequent probes will be temporarily "
                           "increased by 10%%",
                           static_cast<int>(average), budget);
            extend_timeout(budget);
            break;
        case timing::KEEP_EXTENSION:
            break;
        }

        probe_response response{};
        const ssize_t got = read(read_fd, &response, sizeof response);
        if (got != static_cast<ssize_t>(sizeof response)) {
            trace::line(1, "Error in reading response from fault monitor child");
            // At the end of the pipe the child has closed its end: it is
            // ending, or has kept running without its pipe.
            if (got == 0)
                (void)child_ended_within(child_exit_wait);
            if (child_running()) {
                abort_child();
                last_error.set(INTERNAL_ERROR, INTERNAL_ERROR_CHILD_PIPE);
            } else {
                last_error.set(INTERNAL_ERROR, INTERNAL_ERROR_CHILD_DIED);
            }
            timeout_count = 0;
            return FALSE;
        }

        if (response.id == message_id) {
            timeout_count = 0;
            last_error.set(static_cast<error_type_t>(response.type), response.number);
            // A child whose connect failed leaves after its answer: once it
            // is gone, the probe loop finds it so.
            if (last_request.state == CONNECT && last_error.type != NO_ERROR)
                (void)child_ended_within(child_exit_wait);
            return TRUE;
        }

        // An answer to an earlier request: dropped, and the wait goes on
        // with what is left of the budget.
        trace::line(1, "Mismatch in message id.", "Request id in parent: ", message_id,
                    " Response message id: ", response.id);
        budget = clamp_budget(static_cast<int64_t>(budget) - waited / nanoseconds_per_second);
        trace::line(2, "Timeout for next read (seconds) ", budget);
    }
}
