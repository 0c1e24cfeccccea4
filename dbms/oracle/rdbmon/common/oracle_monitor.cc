#include "oracle_monitor.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <syslog.h>
#include <unistd.h>

#include <limits>
#include <string>

#include "dbms_monitor_parts.h"
#include "log_file.h"
#include "oracle_sql.h"
#include "syslog_wrapper.h"
#include "trace.h"
#include "utility.h"

#ifndef RDBMON_DBALIVE_PATH
#define RDBMON_DBALIVE_PATH "/opt/QELNnudb/rdbmon/bin/dbalive"
#endif

namespace {

// The process id that the dbalive program printed last; every probe child
// starts with 0, since the monitor process never asks.
int32_t pmon_pid = 0;

// The result convention of the database operations.
long record_result(monitor_error& error, long code)
{
    if (code != 0)
        error.set(DBMS_ERROR, -code);
    else
        error.set(NO_ERROR, 0);
    return -code;
}

// Ends a probe child that could not take the database owner's identity:
// it must not serve requests as the superuser.
[[noreturn]] void refuse_identity(const char* path, const char* call)
{
    hvagent_syslog(LOG_ERR, "Probe child cannot run as the owner of %s: %s failed with %m", path,
                   call);
    _exit(1);
}

} // namespace

oracle_monitor::oracle_monitor(const char* resource_name, const char* resource_type,
                               const char* group_name)
    : dbms_monitor(resource_name, resource_type, group_name)
{
    TRACE_ENTERING();
    monitored_resource = dbms_monitor_parts::keep(new oracle_resource(resource_name, resource_type, group_name));
    const int validation = monitored_resource->validate();
    if (validation != 0)
        init_error = validation;
    alert_log = dbms_monitor_parts::keep(new log_file(get_monitored_resource()->alert_log_file));
}

// The resource description and the alert-log reader live until the process
// ends, held with the monitor's other parts; this destructor also runs from
// the terminate and quit handler, so it must release nothing.
oracle_monitor::~oracle_monitor() = default;

oracle_resource* oracle_monitor::get_monitored_resource()
{
    TRACE_ENTERING();
    return static_cast<oracle_resource*>(monitored_resource);
}

long oracle_monitor::connect()
{
    TRACE_ENTERING();
    if (db_state != DISCONNECT)
        disconnect();
    trace::line(2, "CHILD: Connecting to ", get_monitored_resource()->oracle_sid, " as ",
                connect_user(get_monitored_resource()->connect_string));
    long code = 0;
    oracle_connect(get_monitored_resource()->connect_string, &code);
    trace::line(2, "CHILD: Connection result : ", code);
    const long result = record_result(last_error, code);
    if (code != 0)
        stop_requested = 1;
    return result;
}

long oracle_monitor::disconnect()
{
    TRACE_ENTERING();
    trace::line(2, "CHILD: Disconnecting from ", get_monitored_resource()->oracle_sid);
    long code = 0;
    oracle_disconnect(&code);
    trace::line(2, "CHILD: Disconnnect result : ", code);
    return record_result(last_error, code);
}

long oracle_monitor::read_statistics()
{
    TRACE_ENTERING();
    const long alive = dbalive();
    if (alive != 0) {
        trace::line(2, "CHILD: dbalive returned: ", alive);
        return record_result(last_error, alive);
    }
    trace::line(2, "CHILD: reading Statistics from ", get_monitored_resource()->oracle_sid);
    long code = 0;
    const boolean_t changed = oracle_statistics(&code);
    trace::line(2, "CHILD: Statistics result: ", changed ? 1 : 0, " SQL error: ", code);
    stats_changed = code == 0 ? changed : 0;
    return record_result(last_error, code);
}

long oracle_monitor::database_transaction()
{
    TRACE_ENTERING();
    trace::line(2, "CHILD: Running a test transaction");
    long code = 0;
    oracle_transaction(&code);
    trace::line(2, "CHILD: Transaction result : ", code);
    return record_result(last_error, code);
}

void oracle_monitor::setup_child()
{
    TRACE_ENTERING();
    const char* home = getenv("ORACLE_HOME");
    if (home == nullptr) {
        trace::line(2, "Environment variable ORACLE_HOME not set");
        return;
    }
    const std::string path = std::string(home) + "/bin/oracle";
    struct stat st;
    const int result = stat(path.c_str(), &st);
    if (result != 0) {
        trace::line(2, "error in stat call for : ", path, " Error : ", result);
        return;
    }
    if (getuid() != 0)
        return;

    // Take the owner's whole identity: its supplementary groups first (the
    // superuser's would otherwise stay), then the group, then the user.
    const struct passwd* owner = getpwuid(st.st_uid);
    if (owner != nullptr) {
        if (initgroups(owner->pw_name, st.st_gid) != 0)
            refuse_identity(path.c_str(), "initgroups");
    } else {
        const gid_t group = st.st_gid;
        if (setgroups(1, &group) != 0)
            refuse_identity(path.c_str(), "setgroups");
    }
    if (setgid(st.st_gid) != 0)
        refuse_identity(path.c_str(), "setgid");
    if (setuid(st.st_uid) != 0)
        refuse_identity(path.c_str(), "setuid");
}

long oracle_monitor::dbalive()
{
    TRACE_ENTERING();
    // The cached process lives on while it answers the null signal, also
    // when it belongs to a user this child may not signal. Only a positive
    // id names one process.
    if (process_running(pmon_pid))
        return 0;

    trace::line(2, "Attempting to get pmon PID using dbalive.");
    // A program that cannot be started is a failed start, not a background
    // process that is gone: the shell that popen runs would print nothing.
    FILE* output = access(RDBMON_DBALIVE_PATH, X_OK) == 0 ? popen(RDBMON_DBALIVE_PATH, "r") : nullptr;
    if (output == nullptr) {
        trace::line(2, "popen dbalive failed. ", "Ignoring popen failure.");
        return 0;
    }
    trace::line(2, "popen dbalive succeeded.");

    long result = 0;
    char line[20];
    if (fgets(line, sizeof line, output) != nullptr) {
        const long number = strtol(line, nullptr, 10);
        // A number beyond the range of a process id names no process.
        pmon_pid = number < std::numeric_limits<int32_t>::min() ||
                           number > std::numeric_limits<int32_t>::max()
                       ? 0
                       : static_cast<int32_t>(number);
        trace::line(2, "pmon PID: ", pmon_pid);
    } else {
        trace::line(2, "pmon process may not be running");
        result = -99999;
    }
    pclose(output);
    return result;
}
