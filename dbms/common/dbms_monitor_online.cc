/* The online check: probe from a fresh connect up to the online state and
   tell what the default action file would have done about an error. */

#include <syslog.h>

#include "dbms_monitor.h"
#include "syslog_wrapper.h"
#include "trace.h"

// Returns 0 once a probe succeeds in ONLINE, 1 when a matched SWITCH or RESTART decides, -1 for
// STOP, and 2 without an action file or a child. Matched actions are logged but not taken, and an
// error that decides nothing leads to another probe, with no limit on tries.
int dbms_monitor::check_online()
{
    TRACE_ENTERING();
    trace::line(1, "monitor started for database online check");
    if (action_file == nullptr || action_file[0] == '\0') {
        hvagent_syslog(LOG_ERR, "Configuration file not found.");
        return 2;
    }
    actions->load_file(action_file, FALSE);

    monitored_resource->probe_interval = 5;
    delay_next_probe(0);

    for (;;) {
        wait_for_next_probe();
        if (!child_running()) {
            if (create_child() < 0)
                return 2;
            db_state = CONNECT;
            // read_response numbers timeouts by this count, so a new child's first timeout is
            // number 1.
            timeout_count = 0;
        }

        run_probe();

        if (last_error.type == NO_ERROR) {
            // A success in CONNECT only moves the state on; the result 0 needs another one in
            // ONLINE.
            if (db_state == ONLINE)
                return 0;
            next_state();
            continue;
        }

        trace::line(1, "Probe result: error type ", static_cast<int>(last_error.type),
                    " Error number: ", last_error.number);
        if (match_dbms_error() == 0)
            continue;

        int result = 0;
        boolean_t decided = FALSE;
        while ((current_action_entry = actions->next()) != nullptr) {
            const db_action_t action = current_action_entry->action;
            if (action != SWITCH && action != RESTART && action != STOP)
                continue;
            const char* message = current_action_entry->message;
            hvagent_syslog(LOG_ERR, "Online check Error %s: %ld: %s", last_error.type_string(),
                           last_error.number, message != nullptr ? message : "");
            // Later entries overwrite earlier ones: RESTART followed by STOP gives -1.
            result = action == STOP ? -1 : 1;
            decided = TRUE;
        }
        if (decided)
            return result;
    }
}
