/* Actions against the cluster framework: what the monitor does with a
   matched action-file entry, the status reports and the restart limit. */

/* The check that an entry is being acted on stays in every build. */
#undef NDEBUG
#include <assert.h>
#include <syslog.h>

#include "dbms_monitor.h"
#include "hvapi.h"
#include "syslog_wrapper.h"
#include "trace.h"
#include "utility.h"

namespace {

/* A text for a "%s" conversion: never a null pointer. */
const char* text_or_empty(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace

// Logs the matched entry together with last_error, carries out the entry's action and then applies
// its new state. current_action_entry must be set before the call: the assert ends the process on
// a null pointer.
void dbms_monitor::take_action()
{
    TRACE_ENTERING();
    assert(current_action_entry);
    const action_entry* entry = current_action_entry;

    if (entry->custom)
        hvagent_syslog(LOG_ERR, "Taking action specified in Custom_action_file.");

    const char* origin = entry->custom ? "CUSTOM" : "DEFAULT";
    // A nonzero error number identifies the entry in the log; with number 0 the entry's error
    // string is shown in angle brackets instead.
    if (entry->error_number != 0)
        hvagent_syslog(LOG_ERR, "Fault monitor detected error %s: %ld %s Action=%s : %s",
                       last_error.type_string(), entry->error_number, origin,
                       action_string(entry->action), text_or_empty(entry->message));
    else
        hvagent_syslog(LOG_ERR, "Fault monitor detected error %s: <%s> %s Action=%s : %s",
                       last_error.type_string(), text_or_empty(entry->error_string), origin,
                       action_string(entry->action), text_or_empty(entry->message));

    switch (entry->action) {
    case NONE:
        no_action();
        break;
    case SWITCH:
        switch_rg();
        restart_db();
        break;
    case RESTART:
        // The limit only decides whether a switch-over is requested first; restart_db() follows in
        // both cases.
        if (restart_limit_exceeded()) {
            hvagent_syslog(LOG_ERR, "Retry_count exceeded in Retry_interval");
            switch_rg();
        }
        restart_db();
        break;
    case STOP:
        if (entry->error_number != 0)
            hvagent_syslog(LOG_ERR, "Stopping fault monitor: %s:%ld:%s", last_error.type_string(),
                           entry->error_number, text_or_empty(entry->message));
        else
            hvagent_syslog(LOG_ERR, "Stopping fault monitor: %s:<%s>:%s", last_error.type_string(),
                           text_or_empty(entry->error_string), text_or_empty(entry->message));
        stop_db();
        break;
    default: /* EXEC: the entry's exec text is never run */
        break;
    }

    // DONT_CARE keeps the present db_state. Any other value goes into the next request, as
    // send_request() copies db_state: with ONLINE the child reads statistics, with CONNECT it
    // connects.
    if (entry->new_state != DONT_CARE) {
        db_state = entry->new_state;
        trace::line(2, "settng state to : ", state_string(db_state));
    }
}

// Reports the resource as faulted, requests the restart and then ends the probe child, whatever
// hvapi_control() returned. stop_child() also closes both pipe ends, so probing again needs a new
// create_child().
void dbms_monitor::restart_db()
{
    TRACE_ENTERING();
    update_status(HVAPI_RS_FAULTED, "");
    // restart_limit_exceeded() makes the same test to pick the counter, so the request and the
    // count it is limited by must change together.
    const char* request = monitored_resource->restart_type == 1 ? "RESOURCE_RESTART" : "RESTART";
    hvagent_syslog(LOG_ERR, "Restarting using hvapi_control %s", request);
    const int rc = hvapi_control(request, group_name, resource_name);
    hvagent_syslog(LOG_ERR, "hvapi_control %s failed. error %s", request, text_or_empty(hvapi_strerror(rc)));
    stop_child();
}

// Unlike restart_db(), this leaves the probe child and its pipes alone; take_action() goes on to
// restart_db() when the call returns.
void dbms_monitor::switch_rg()
{
    TRACE_ENTERING();
    hvagent_syslog(LOG_ERR, "Switching over resource group using hvapi_control GIVEOVER");
    update_status(HVAPI_RS_FAULTED, "");
    const int rc = hvapi_control("GIVEOVER", group_name, resource_name);
    hvagent_syslog(LOG_ERR, "hvapi_control GIVEOVER failed. error %s",
                   text_or_empty(hvapi_strerror(rc)));
}

// Only raises a flag in this process. The probe child has had its own copy since fork() and gets
// no signal here.
void dbms_monitor::stop_db()
{
    TRACE_ENTERING();
    trace::line(1, "Stopping fault monitor");
    stop_requested = 1;
}

// The result is traced but not returned, so a status report that fails does not hold up the action
// around it.
void dbms_monitor::update_status(hvapi_rsstatus status, const char* message)
{
    TRACE_ENTERING();
    const int rc = hvapi_resource_setstatus(resource_name, group_name, status, message);
    trace::line(2, "setstatus rc=", rc, " : ", status, " : ", message);
}

void dbms_monitor::no_action()
{
    TRACE_ENTERING();
    trace::line(2, "ACTION=NONE. No action on this error");
}

// A retry_count of -1 means no limit and 0 allows no restart; neither needs the count. Otherwise
// reaching the limit is enough: with retry_count 2, counts 0 and 1 give FALSE and 2 gives TRUE.
boolean_t dbms_monitor::restart_limit_exceeded()
{
    const int limit = monitored_resource->retry_count;
    if (limit == -1)
        return FALSE;
    if (limit == 0)
        return TRUE;

    /* The framework's own count, read afresh at every decision; one that
       cannot be read counts as 0. */
    int restarts = 0;
    utility::standard_int_property_value(
        monitored_resource->restart_type == 1 ? "Num_resource_restarts" : "Num_rg_restarts",
        &restarts);
    const boolean_t exceeded = restarts >= limit ? TRUE : FALSE;
    trace::line(2, "Retry_attempts=", restarts, " retry_count=", limit, " return code=",
                exceeded ? 1 : 0);
    return exceeded;
}
