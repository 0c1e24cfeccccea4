/* The probe loop: one cycle per probe interval, the probe step, the
   matching of errors and alert-log text, and the connection-state step. */

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

/* This C library's header declares its functions without C linkage. */
extern "C" {
#include <sys/pidfd.h>
}

#include "dbms_monitor.h"
#include "syslog_wrapper.h"
#include "trace.h"

#ifndef RDBMON_VIGILCTL_PATH
#error "RDBMON_VIGILCTL_PATH names the process monitor's administration command"
#endif

namespace {

/* Exit code reported when the command could not be run at all. */
const int command_not_run = -1;
/* Exit code of a command that could not be executed, as a shell gives it. */
const int command_not_executed = 127;

/* The exit code of a wait status: the command's own, or 128 plus the number
   of the signal that ended it. */
int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return command_not_run;
}

/* In the intermediate process: starts the command, waits for it and writes
   its wait status to report_fd. Only async-signal-safe calls; never
   returns. */
[[noreturn]] void run_and_report(const char* path, const char* tag, int report_fd)
{
    /* The monitor's child-termination disposition would reap the command
       before it could be waited for. */
    struct sigaction dfl;
    dfl.sa_handler = SIG_DFL;
    dfl.sa_flags = 0;
    sigemptyset(&dfl.sa_mask);
    if (sigaction(SIGCHLD, &dfl, nullptr) != 0)
        _exit(1);

    int status = command_not_executed << 8; /* as from exit(127) */
    const pid_t command = fork();
    if (command == 0) {
        /* An ignored broken-pipe signal would stay ignored across exec. */
        signal(SIGPIPE, SIG_DFL);
        char* const argv[] = {const_cast<char*>(path), const_cast<char*>("-s"),
                              const_cast<char*>(tag), nullptr};
        execv(path, argv);
        _exit(command_not_executed);
    }
    if (command > 0) {
        while (waitpid(command, &status, 0) < 0) {
            if (errno != EINTR) {
                status = command_not_executed << 8;
                break;
            }
        }
    }
    const char* p = reinterpret_cast<const char*>(&status);
    size_t left = sizeof status;
    while (left > 0) {
        const ssize_t n = write(report_fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    _exit(0);
}

/* Waits, at most a second, until the process of pidfd has left the
   process table. Under the monitor's child-termination disposition a wait
   for an ended child returns a moment before the kernel releases it. */
void wait_until_released(int pidfd)
{
    const struct timespec pause = {0, 1000000};
    for (int i = 0; i < 1000; ++i) {
        if (pidfd_send_signal(pidfd, 0, nullptr, 0) != 0)
            return;
        nanosleep(&pause, nullptr);
    }
}

/* Runs path with the arguments "-s" and tag, without a shell, and returns
   its exit code. The command is started by an intermediate process that
   waits for it and passes its status back through a pipe: the monitor's
   child-termination disposition discards the status of the monitor's own
   children, and the probe child is left to that disposition as before.
   Returns only once the intermediate process is gone. */
int run_admin_command(const char* path, const char* tag)
{
    /* Close-on-exec: the command itself must not hold the report pipe. */
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return command_not_run;

    const pid_t runner = fork();
    if (runner == 0) {
        close(report[0]);
        run_and_report(path, tag, report[1]);
    }
    close(report[1]);
    if (runner < 0) {
        close(report[0]);
        return command_not_run;
    }
    /* Not there when the runner has ended and been reaped already. */
    const int runner_fd = pidfd_open(runner, 0);

    int status = 0;
    char* p = reinterpret_cast<char*>(&status);
    size_t got = 0;
    while (got < sizeof status) {
        const ssize_t n = read(report[0], p + got, sizeof status - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(report[0]);

    /* Reaps the intermediate process unless the disposition already has;
       it has written its report and is ending. */
    while (waitpid(runner, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (runner_fd >= 0) {
        wait_until_released(runner_fd);
        close(runner_fd);
    }

    if (got < sizeof status)
        return command_not_run;
    return exit_code_of(status);
}

} // namespace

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
