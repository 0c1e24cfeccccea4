#ifndef TEST_SCRIPTED_MONITOR_H
#define TEST_SCRIPTED_MONITOR_H

/* A monitor object for tests whose database operations follow a script.

   Each operation (connect, disconnect, read_statistics,
   database_transaction, setup_child) has its own list of steps; every call
   of the operation, in any probe child, takes the next step of its list,
   and a call with no step left succeeds (no activity). The script and the
   record of calls live in memory shared with every probe child, so steps
   can be added between probes, they are used up across children, and the
   parent sees what each child did.

       scripted_monitor m;                          // its own dbms_resource
       m.monitored_resource->probe_timeout = 1;
       m.add(OP_CONNECT, script_step::fail(12541));  // a failed connect
       m.add(OP_READ_STATISTICS, script_step::hang(3000));

   Step kinds:
   - succeed(activity): last_error (NO_ERROR, 0), result 0; for
     read_statistics stats_changed is set to activity.
   - fail(n): last_error (DBMS_ERROR, n), result n; a failed connect also
     sets stop_requested, as the database-specific connect does, so the
     child answers and then leaves.
   - hang(ms): sleeps that long (signals do not shorten it), then succeeds.
   - exit_child(status): the child ends at once with _exit(status), without
     answering.
   - close_response_pipe(ms) / close_request_pipe(ms): the child closes its
     write_fd / read_fd, stays alive for ms (so the parent sees the broken
     pipe while the child still runs), then succeeds.

   Run the probe children under monitor_fixture (monitor_fixture.h), which
   installs the monitor program's signal dispositions. */

#include <sys/types.h>

#include "dbms_monitor.h"

enum scripted_operation {
    OP_CONNECT,
    OP_DISCONNECT,
    OP_READ_STATISTICS,
    OP_TRANSACTION,
    OP_SETUP_CHILD,
    OP_COUNT
};

struct script_step {
    enum kind_t { SUCCEED, FAIL, HANG, EXIT, CLOSE_RESPONSE_PIPE, CLOSE_REQUEST_PIPE };
    kind_t kind;
    long number;      /* FAIL: error number; EXIT: exit status */
    int milliseconds; /* HANG and the pipe closes: how long */
    int activity;     /* SUCCEED of read_statistics: the database was busy */

    static script_step succeed(bool activity = false) { return {SUCCEED, 0, 0, activity ? 1 : 0}; }
    static script_step fail(long number) { return {FAIL, number, 0, 0}; }
    static script_step hang(int milliseconds) { return {HANG, 0, milliseconds, 0}; }
    static script_step exit_child(int status = 0) { return {EXIT, status, 0, 0}; }
    static script_step close_response_pipe(int milliseconds = 10000)
    {
        return {CLOSE_RESPONSE_PIPE, 0, milliseconds, 0};
    }
    static script_step close_request_pipe(int milliseconds = 10000)
    {
        return {CLOSE_REQUEST_PIPE, 0, milliseconds, 0};
    }
};

/* One call of a scripted operation, as the child saw it. */
struct scripted_call {
    scripted_operation operation;
    int request_state; /* state of the request being served (setup_child: -1) */
    int request_id;    /* message_id of that request (setup_child: -1) */
    pid_t pid;         /* the probe child */
};

class scripted_monitor : public dbms_monitor {
public:
    /* Takes over resource; creates a dbms_resource (which reads the
       resource's properties) when it is null. */
    explicit scripted_monitor(dbms_resource* resource = nullptr, const char* resource_name = "res",
                              const char* group_name = "grp");
    ~scripted_monitor() override;
    scripted_monitor(const scripted_monitor&) = delete;
    scripted_monitor& operator=(const scripted_monitor&) = delete;

    /* Appends a step to an operation's script (at most 64 per operation). */
    void add(scripted_operation operation, const script_step& step);

    /* Calls recorded so far, in order (at most 512), and how many were of
       one operation. */
    int call_count() const;
    scripted_call call(int index) const;
    int calls_of(scripted_operation operation) const;

    long connect() override;
    long disconnect() override;
    long read_statistics() override;
    long database_transaction() override;
    void setup_child() override;

    struct shared_script; /* in memory shared with the children */

private:
    long run(scripted_operation operation);

    shared_script* shared;
};

#endif
