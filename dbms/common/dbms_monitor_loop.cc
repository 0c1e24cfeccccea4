/* The probe loop: one cycle per probe interval, the probe step, the
   matching of errors and alert-log text, and the connection-state step. */

#include <limits.h>
#include <string>
#include <syslog.h>

#include "admin_command.h"
#include "dbms_monitor.h"
#include "syslog_wrapper.h"
#include "trace.h"

#ifndef RDBMON_VIGILCTL_PATH
#error "RDBMON_VIGILCTL_PATH names the process monitor's administration command"
#endif

void dbms_monitor::monitor()
{
    TRACE_ENTERING();
    const char* custom_file = monitored_resource->custom_action_file;
    if (custom_file != nullptr && custom_file[0] != '\0')
        actions->load_file(custom_file, TRUE);
    if (action_file != nullptr && action_file[0] != '\0')
        actions->load_file(action_file, FALSE);
    actions->compile_log_patterns();

    const int64_t delay = monitored_resource->monitor_delay;
    delay_next_probe(delay > INT_MAX ? INT_MAX : static_cast<int>(delay));
    update_status(HVAPI_RS_UNKNOWN, "");

    boolean_t success_reported = FALSE;
    int quick_reprobes = 0;
    /* Whether the trace rotation, which replaces the running child, may
       run: once the child has answered an ONLINE probe, or has answered a
       CONNECT with an error and so leaves by itself. Until then it waits,
       so that every child probes the database at least once, however small
       the size limit, and the trace still rotates while connects fail. */
    boolean_t child_replaceable = FALSE;

    while (stop_requested == 0) {
        wait_for_next_probe();

        if (!child_running()) {
            if (create_child() < 0)
                return;
            db_state = CONNECT;
            child_replaceable = FALSE;
        }

        const db_state_t start_state = db_state;
        trace::line(2, "** Scanning log file ----");

        /* Set when an alert-log action restarted or gave over: that
           reported the resource faulted and stopped the probe child, so
           this cycle sends no probe, the next success is reported again,
           and the next cycle forks a new child at CONNECT. */
        boolean_t child_stopped = FALSE;
        const char* text = read_log_file();
        if (text != nullptr) {
            match_log_message(text);
            while ((current_action_entry = actions->next()) != nullptr) {
                const db_action_t action = current_action_entry->action;
                last_error.set(LOG_SCAN_ERROR, 0);
                take_action();
                if (stop_requested == 1)
                    break;
                if (action == SWITCH || action == RESTART)
                    child_stopped = TRUE;
            }
            if (stop_requested == 1)
                break;
            if (child_stopped)
                success_reported = FALSE;
        }

        if (!child_stopped) {
            run_probe();
            /* The child answers with its own outcome, a database error or
               none; a timeout or an internal error is no answer. */
            const boolean_t answered = last_error.type == NO_ERROR || last_error.type == DBMS_ERROR ? TRUE : FALSE;
            if (answered && (last_request.state == ONLINE ||
                             (last_request.state == CONNECT && last_error.type != NO_ERROR)))
                child_replaceable = TRUE;

            if (last_error.type != NO_ERROR) {
                if (match_dbms_error() > 0) {
                    while ((current_action_entry = actions->next()) != nullptr)
                        take_action();
                } else {
                    hvagent_syslog(LOG_ERR, "No action on DBMS Error %s : %ld",
                                   last_error.type_string(), last_error.number);
                    no_action();
                }
                success_reported = FALSE;
            } else {
                if (!success_reported) {
                    hvagent_syslog(LOG_INFO, "RDBMS probe successful");
                    update_status(HVAPI_RS_ONLINE, "");
                    success_reported = TRUE;
                }
                next_state();
                quick_reprobes = 0;
            }
        }

        if (db_state != start_state || !child_running()) {
            quick_reprobes++;
            if (quick_reprobes < 4)
                delay_next_probe(2);
        }

        if ((child_replaceable || !child_running()) && trace::rotate_trace_file())
            stop_child();
    }

    if (monitor_tag != nullptr) {
        const std::string command = std::string(RDBMON_VIGILCTL_PATH) + " -s " + monitor_tag;
        trace::line(1, "Disabling monitor using ", command);
        const int code = run_admin_command(RDBMON_VIGILCTL_PATH, monitor_tag);
        if (code != 0)
            trace::line(1, "Error when disabling restart: ", code, " when using ", command);
    }
    update_status(HVAPI_RS_UNKNOWN, "Monitor stopped due to setup error or custom action.");
    hvagent_syslog(LOG_ERR, "Monitor stopped due to setup error or custom action.");
}

int dbms_monitor::run_probe()
{
    TRACE_ENTERING();
    save_start_probe_time();

    if (db_state == CONNECT) {
        online_count = 0;
    } else if (monitored_resource->connect_cycle != 0 && db_state == ONLINE) {
        trace::line(2, "ONLINE state: online_count=", online_count,
                    "  connect_cycle=", monitored_resource->connect_cycle);
        if (online_count < monitored_resource->connect_cycle) {
            online_count++;
        } else {
            db_state = DISCONNECT;
            trace::line(2, "Forcing disconnect");
            online_count = 0;
        }
    }

    if (send_request())
        read_response();

    trace::line(2, "Response received: Request State: ", state_string(db_state),
                " Response : error type ", static_cast<int>(last_error.type), " Number ",
                last_error.number);
    return 0;
}

int dbms_monitor::match_dbms_error()
{
    TRACE_ENTERING();
    trace::line(2, "Matching error: Type=", last_error.type_string(), "     Number=",
                last_error.number);
    return actions->match_error(last_error.type, last_error.number, db_state);
}

int dbms_monitor::match_log_message(const char* text)
{
    TRACE_ENTERING();
    if (text == nullptr)
        return 0;
    const int count = actions->match_log(text, db_state);
    trace::line(2, "Matches: ", count, " log message: ", text);
    return count;
}

void dbms_monitor::next_state()
{
    TRACE_ENTERING();
    if (db_state == CONNECT) {
        delay_next_probe(0);
        db_state = ONLINE;
    } else if (db_state == DISCONNECT) {
        delay_next_probe(0);
        db_state = CONNECT;
    }
}
