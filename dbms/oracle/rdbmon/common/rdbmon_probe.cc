// The fault monitor of an Oracle database resource: reads its command line,
// sets up the system log, the trace and the signal handlers, and runs the
// probe loop or, with -c, one online check.

#include <errno.h>
#include <libintl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>

#include "dbms_monitor.h"
#include "debug_logfile.h"
#include "oracle_monitor.h"
#include "syslog_wrapper.h"
#include "trace.h"
#include "utility.h"

#ifndef RDBMON_MONITOR_LOCALEDIR
#define RDBMON_MONITOR_LOCALEDIR "/usr/cluster/lib/locale"
#endif

namespace {

struct monitor_options {
    const char* resource_name;
    const char* group_name;
    const char* resource_type;
    const char* action_file;
    const char* process_tag;
    int online_check;
    int debug_given;
    int debug_level;
    int usage_error; /* -1 no option seen, 0 fine, 1 usage error */
};

monitor_options options;

const char* const monitor_tag_name = "QELNnudb.rdbmon.monitor";
const char* const online_check_tag_name = "QELNnudb.rdbmon.online_check";

} // namespace

// The one monitor object; the terminate and quit handler ends it, so it is
// read in signal context and is a lock-free atomic.
std::atomic<dbms_monitor*> fm(nullptr);
static_assert(std::atomic<dbms_monitor*>::is_always_lock_free, "fm is read by a signal handler");

static void init_monitor_options(monitor_options* record)
{
    record->resource_name = nullptr;
    record->group_name = nullptr;
    record->resource_type = nullptr;
    record->action_file = nullptr;
    record->process_tag = nullptr;
    record->online_check = 0;
    record->debug_given = 0;
    record->debug_level = 0;
    record->usage_error = -1;
}

// A field that may be given once; a second value is a usage error.
static void set_once(monitor_options* record, const char** field, const char* value)
{
    if (*field != nullptr)
        record->usage_error = 1;
    *field = value;
}

static void parse_monitor_options(int argc, char** argv, monitor_options* record)
{
    init_monitor_options(record);
    opterr = 0;
    // "+": the scan ends at the first argument that is not an option.
    int option;
    while ((option = getopt(argc, argv, "+R:G:T:p:g:f:d:c")) != -1) {
        if (record->usage_error == -1)
            record->usage_error = 0;
        switch (option) {
        case 'R':
            set_once(record, &record->resource_name, optarg);
            break;
        case 'G':
            set_once(record, &record->group_name, optarg);
            break;
        case 'T':
            set_once(record, &record->resource_type, optarg);
            break;
        case 'f':
            set_once(record, &record->action_file, optarg);
            break;
        case 'p':
            record->process_tag = optarg;
            break;
        case 'd':
            record->debug_given = 1;
            record->debug_level = static_cast<int>(strtol(optarg, nullptr, 10));
            break;
        case 'c':
            record->online_check = 1;
            break;
        default: /* -g, an unknown option, a missing argument */
            record->usage_error = 1;
            break;
        }
    }
    // Every later step names the resource, its type and its group.
    if (record->usage_error == 0 &&
        (record->resource_name == nullptr || record->resource_type == nullptr ||
         record->group_name == nullptr))
        record->usage_error = 1;
}

// Trace level from -d or the DEBUG_LEVEL property, trace file from
// DEBUG_LOGFILE (a final period appends the resource name; a name that would
// exceed 255 characters opens no file: a warning is logged and the trace
// stays on standard error), rotation size from DEBUG_LOG_SIZE.
static void debug_initialize(int level)
{
    utility::open_resource(options.resource_name, options.group_name);
    if (level < 0)
        utility::int_property_value("DEBUG_LEVEL", &level);
    trace::trace_level = level;

    const char* logfile = getenv("DEBUG_LOGFILE");
    if (logfile != nullptr && logfile[0] != '\0' && !open_debug_logfile(logfile, options.resource_name))
        hvagent_syslog(LOG_WARNING,
                       "Trace file name %s%s is longer than 255 characters; tracing to standard error", logfile,
                       options.resource_name != nullptr ? options.resource_name : "");
    read_debug_log_size();
}

static void set_child_handler();

// Signal context: only async-signal-safe calls. Every trace line has been
// written whole already, so nothing is left to flush.
static void shutdown_handler(int signal_number)
{
    static volatile sig_atomic_t ending = 0;
    if (!ending) {
        ending = 1;
        // The destructor releases nothing, so no allocator lock is taken.
        dbms_monitor* monitor = fm.load();
        if (monitor != nullptr)
            monitor->~dbms_monitor();
    }
    _exit(0);
}

static void child_signal_handler(int signal_number, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    trace::line_signal_safe(2, "Child died: Signal received ", signal_number);
    int status = -1; /* shown when no child was reaped */
    if (waitpid(-1, &status, WNOHANG) <= 0)
        status = -1;
    trace::line_signal_safe(2, "Waitpid status ", status);
    set_child_handler();
    errno = saved_errno;
}

static void set_child_handler()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = child_signal_handler;
    action.sa_flags = SA_SIGINFO | SA_NOCLDWAIT | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGCHLD, &action, nullptr) != 0) {
        // Only reached at start-up: sigaction fails only for a bad argument.
        const int saved_errno = errno;
        trace::line_signal_safe(1, "sigaction(SIGCHLD) failed: ", saved_errno);
        errno = saved_errno;
    }
}

static void set_signal_handlers()
{
    if (signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        hvagent_syslog(LOG_ERR, "Cannot ignore SIGPIPE: %m");
    if (signal(SIGTERM, shutdown_handler) == SIG_ERR)
        hvagent_syslog(LOG_ERR, "Cannot catch SIGTERM: %m");
    if (signal(SIGQUIT, shutdown_handler) == SIG_ERR)
        hvagent_syslog(LOG_ERR, "Cannot catch SIGQUIT: %m");
    set_child_handler();
}

static void usage(const char* program)
{
    fprintf(stderr, "Usage:\n");
    fprintf(stderr, "\t%s -R resource -T type -G group [ -c ] [ -d level] [-f action file]\n",
            program);
    fprintf(stderr, "\t -c : return after successful connect\n");
    fprintf(stderr, "\t -d level : Debug level \n");
    fprintf(stderr, "\t -f file  : action file name \n");
}

static monitor_options* monitor_initialize(int argc, char** argv, const char* tag)
{
    bindtextdomain("QELN_HV_CMD", RDBMON_MONITOR_LOCALEDIR);
    parse_monitor_options(argc, argv, &options);
    log_initialize(options.resource_name, options.group_name, tag);
    debug_initialize(options.debug_given ? options.debug_level : -1);

    if (options.usage_error != 0) {
        usage(argv[0]);
        hvagent_syslog(LOG_ERR, "Monitor initialization error. Incorrect arguments");
        exit(1);
    }
    if (options.online_check)
        log_initialize(options.resource_name, options.group_name, online_check_tag_name);

    const int result = utility::open_resource(options.resource_name, options.group_name);
    if (result != 0)
        hvagent_syslog(LOG_ERR,
                       "Monitor initialization error. Unable to open resource: %s Group: %s: "
                       "error %d",
                       options.resource_name, options.group_name, result);

    set_signal_handlers();
    return &options;
}

int main(int argc, char** argv)
{
    monitor_options* record = monitor_initialize(argc, argv, monitor_tag_name);

    dbms_monitor* monitor =
        new oracle_monitor(record->resource_name, record->resource_type, record->group_name);
    fm = monitor;
    if (monitor->init_error != 0)
        exit(2);
    if (record->action_file != nullptr)
        monitor->action_file = const_cast<char*>(record->action_file);

    int status = 0;
    if (record->online_check) {
        status = monitor->check_online();
    } else {
        if (record->process_tag != nullptr)
            monitor->monitor_tag = const_cast<char*>(record->process_tag);
        monitor->monitor();
    }

    // The handler must not meet the object once it is gone.
    fm = nullptr;
    delete monitor;
    exit(status);
}
