/* The monitor object: its construction, the base database operations and
   the probe schedule. */

#include "dbms_monitor.h"

#include <limits.h>
#include <new>
#include <string.h>
#include <unistd.h>

#include "dbms_monitor_parts.h"
#include "trace.h"

namespace {

const int64_t nanoseconds_per_second = 1000000000;

char* copy_name(const char* name)
{
    return strdup(name != nullptr ? name : "");
}

} // namespace

dbms_monitor::dbms_monitor(const char* resource, const char* resource_type, const char* group)
    : monitored_resource(nullptr),
      alert_log(nullptr),
      actions(nullptr),
      resource_name(nullptr),
      group_name(nullptr),
      init_error(0),
      child_pid(-1),
      child_pidfd(-1),
      parent_pid(getpid()),
      write_fd(-1),
      read_fd(-1),
      write_end_index(1),
      read_end_index(0),
      last_request{CONNECT, 0},
      db_state(CONNECT),
      stats_changed(0),
      next_probe_time(0),
      probe_delay(0),
      probe_delay_set_at(0),
      online_count(0),
      current_action_entry(nullptr),
      stop_requested(0),
      timeout_count(0),
      monitor_tag(nullptr),
      message_id(0),
      action_file(const_cast<char*>(""))
{
    TRACE_ENTERING();
    resource_name = dbms_monitor_parts::keep(copy_name(resource));
    group_name = dbms_monitor_parts::keep(copy_name(group));
    actions = dbms_monitor_parts::keep(new (std::nothrow) action_table());
}

// Releases nothing, stops no child and closes no descriptor: it also runs in
// the shutdown signal handler, and the parts stay with their holder.
dbms_monitor::~dbms_monitor() = default;

long dbms_monitor::connect()
{
    TRACE_ENTERING();
    return 0;
}

long dbms_monitor::disconnect()
{
    TRACE_ENTERING();
    return 0;
}

long dbms_monitor::read_statistics()
{
    TRACE_ENTERING();
    return 0;
}

long dbms_monitor::database_transaction()
{
    TRACE_ENTERING();
    return 0;
}

void dbms_monitor::setup_child()
{
    TRACE_ENTERING();
}

void dbms_monitor::set_probe_delay(int64_t seconds)
{
    next_probe_time = time(nullptr) + seconds;
    probe_delay = seconds < 0 ? 0 : seconds > INT_MAX ? INT_MAX : seconds;
    probe_delay_set_at = gethrtime();
}

void dbms_monitor::save_start_probe_time()
{
    TRACE_ENTERING();
    set_probe_delay(monitored_resource != nullptr ? monitored_resource->probe_interval : 60);
}

void dbms_monitor::delay_next_probe(int seconds)
{
    TRACE_ENTERING();
    set_probe_delay(seconds);
}

void dbms_monitor::wait_for_next_probe()
{
    TRACE_ENTERING();
    for (;;) {
        const time_t remaining = next_probe_time - time(nullptr);
        if (remaining <= 0)
            return;
        // A clock set back would make the wall-clock wait longer than the
        // delay: what is left of the delay bounds it.
        const int64_t left = probe_delay_set_at + probe_delay * nanoseconds_per_second - gethrtime();
        if (left <= 0)
            return;
        const int64_t nap = remaining < left / nanoseconds_per_second ? remaining * nanoseconds_per_second : left;
        trace::line(2, "going into sleep for ",
                    static_cast<long>((nap + nanoseconds_per_second - 1) / nanoseconds_per_second));
        // A signal cuts the sleep short; the loop then works out what is left.
        const timespec length = {static_cast<time_t>(nap / nanoseconds_per_second),
                                 static_cast<long>(nap % nanoseconds_per_second)};
        (void)nanosleep(&length, nullptr);
    }
}

db_state_t dbms_monitor::current_state()
{
    TRACE_ENTERING();
    return static_cast<db_state_t>(last_request.state);
}

const char* dbms_monitor::state_string(db_state_t state)
{
    TRACE_ENTERING();
    return db_state_string(state);
}

const char* dbms_monitor::action_string(db_action_t action)
{
    TRACE_ENTERING();
    return db_action_string(action);
}
