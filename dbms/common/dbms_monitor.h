#ifndef DBMS_MONITOR_H
#define DBMS_MONITOR_H

/* The database-independent monitor: probe loop, probe child, response
   timing, actions and online check. A database-specific class supplies the
   four database operations and the child's set-up. */

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include "action_table.h"
#include "boolean_t.h"
#include "compat.h"
#include "db_types.h"
#include "dbms_resource.h"
#include "hvapi.h"
#include "log_file.h"
#include "monitor_error.h"

/* Parent to child, 8 bytes in host byte order. */
struct probe_request {
    int32_t state; /* db_state_t */
    int32_t id;    /* 1 to 10000 */
};

/* Child to parent, 24 bytes in host byte order. */
struct probe_response {
    int32_t type;  /* error_type_t */
    int32_t pad1;
    int64_t number;
    int32_t id;
    int32_t pad2;
};

static_assert(sizeof(probe_request) == 8, "request layout");
static_assert(sizeof(probe_response) == 24, "response layout");

class dbms_monitor {
public:
    monitor_error last_error;
    /* The object's parts, from monitored_resource to group_name, live until
       the process ends, held by dbms_monitor_parts; whoever stores one
       keeps it there. */
    dbms_resource* monitored_resource;
    log_file* alert_log;
    action_table* actions;
    char* resource_name;
    char* group_name;
    int init_error;
    pid_t child_pid;
    /* Process descriptor of the probe child, -1 when there is none: a
       child's number can be reused as soon as it has ended and been reaped,
       its descriptor cannot. */
    int child_pidfd;
    pid_t parent_pid;
    int write_fd;
    int read_fd;
    int write_end_index;
    int read_end_index;
    probe_request last_request;
    db_state_t db_state;
    int stats_changed;
    time_t next_probe_time;
    /* The delay last set for next_probe_time and when it was set, on a
       clock that does not follow changes of the time of day: the wait never
       lasts longer than that delay, whatever the wall clock does. */
    int64_t probe_delay;
    hrtime_t probe_delay_set_at;
    int online_count;
    const action_entry* current_action_entry;
    int stop_requested;
    int timeout_count;
    char* monitor_tag;
    int message_id;
    char* action_file;

    dbms_monitor(const char* resource_name, const char* resource_type, const char* group_name);
    /* Releases nothing: it also runs in the shutdown signal handler. */
    virtual ~dbms_monitor();

    /* Database operations, run in the probe child; 0 on success, the
       outcome in last_error. */
    virtual long connect();
    virtual long disconnect();
    virtual long read_statistics();
    virtual long database_transaction();
    virtual void setup_child();

    /* Probe schedule. */
    void save_start_probe_time();
    void delay_next_probe(int seconds);
    void wait_for_next_probe();
    db_state_t current_state();

    /* Probe loop. */
    void monitor();
    int run_probe();
    int match_dbms_error();
    int match_log_message(const char* text);
    void next_state();

    /* Online check: 0 online, 1 switch or restart, -1 stop, 2 no file or child. */
    int check_online();

    /* Probe child and pipe protocol. */
    int create_child();
    void child_main();
    boolean_t send_request();
    boolean_t read_request();
    boolean_t send_response();
    boolean_t read_response();
    int stop_child();
    int abort_child();
    boolean_t child_running();
    /* Waits up to milliseconds for the child to end; TRUE once it has
       ended or when there is none. */
    boolean_t child_ended_within(int milliseconds);
    boolean_t parent_running();
    /* Whether pid (positive) answers the null signal; a process that may
       not be signalled (EPERM) is running too. */
    static boolean_t process_running(pid_t pid);
    void child_cleanup();

    /* Alert log. */
    const char* read_log_file();

    /* Actions against the cluster framework. */
    void take_action();
    void restart_db();
    void switch_rg();
    void stop_db();
    void update_status(hvapi_rsstatus status, const char* message);
    void no_action();
    boolean_t restart_limit_exceeded();

    static const char* state_string(db_state_t state);
    static const char* action_string(db_action_t action);

    /* Response timing of the monitor process, kept for its whole life:
       the extension of the probe timeout (seconds, 0 or at least 1) and the
       response-time statistics (milliseconds). */
    static int timeout_extension;
    static int64_t response_count;
    static int64_t lowest_response_time;
    static int64_t highest_response_time;
    static int64_t total_response_time;
    static int64_t previous_response_time;

private:
    /* next_probe_time seconds from now, with the delay and its start. */
    void set_probe_delay(int64_t seconds);
};

#endif
