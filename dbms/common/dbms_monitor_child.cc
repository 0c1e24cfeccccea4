#include "dbms_monitor.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "process_descriptor.h"
#include "syslog_wrapper.h"
#include "trace.h"

namespace {

const int64_t nanoseconds_per_millisecond = 1000000;

/* Opens a process descriptor of the child just forked. The child-termination
   disposition reaps a child that ends at once, and its number may then be
   another process's before the descriptor is opened: the descriptor counts
   only when it names a child of ours. -1 with errno ESRCH when the child is
   gone already; -1 with another errno when no descriptor could be opened. */
int open_child_descriptor(pid_t pid)
{
    const int fd = pidfd_open(pid, 0);
    if (fd < 0)
        return -1;
    siginfo_t info{};
    if (waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        const int wait_errno = errno;
        (void)close(fd);
        errno = wait_errno == ECHILD ? ESRCH : wait_errno;
        return -1;
    }
    return fd;
}

void close_end(int& fd)
{
    if (fd >= 0) {
        // A failed close of a pipe end leaves nothing to undo.
        (void)close(fd);
        fd = -1;
    }
}

} // namespace

int dbms_monitor::create_child()
{
    TRACE_ENTERING();
    child_cleanup();

    // Close-on-exec: no program that either process starts holds an end.
    int response_pipe[2];
    int request_pipe[2];
    if (pipe2(response_pipe, O_CLOEXEC) != 0) {
        hvagent_syslog(LOG_ERR, "Cannot open pipe to child process. pipe() failed with %m");
        return -1;
    }
    if (pipe2(request_pipe, O_CLOEXEC) != 0) {
        hvagent_syslog(LOG_ERR, "Cannot open pipe to child process. pipe() failed with %m");
        (void)close(response_pipe[0]);
        (void)close(response_pipe[1]);
        return -1;
    }

    child_pid = fork();
    if (child_pid < 0) {
        hvagent_syslog(LOG_ERR, "Cannot create monitor child process. fork failed with %m");
        child_pid = -1;
        (void)close(response_pipe[0]);
        (void)close(response_pipe[1]);
        (void)close(request_pipe[0]);
        (void)close(request_pipe[1]);
        return -1;
    }

    if (child_pid == 0) {
        (void)close(response_pipe[read_end_index]);
        (void)close(request_pipe[write_end_index]);
        write_fd = response_pipe[write_end_index];
        read_fd = request_pipe[read_end_index];
        setup_child();
        trace::line(1, "Starting monitor child process");
        child_main();
    }

    (void)close(response_pipe[write_end_index]);
    (void)close(request_pipe[read_end_index]);
    read_fd = response_pipe[read_end_index];
    write_fd = request_pipe[write_end_index];

    // A child that is gone already counts as a child that has ended: the
    // probe finds it so.
    child_pidfd = open_child_descriptor(child_pid);
    if (child_pidfd < 0 && errno != ESRCH) {
        hvagent_syslog(LOG_ERR, "Cannot create monitor child process. pidfd_open failed with %m");
        // Its request pipe ends here: the child leaves.
        child_cleanup();
        return -1;
    }
    return child_pid;
}

void dbms_monitor::child_main()
{
    TRACE_ENTERING();
    // A new child holds no connection.
    db_state = DISCONNECT;
    while (stop_requested == 0) {
        if (!read_request())
            break;
        const db_state_t requested = static_cast<db_state_t>(last_request.state);
        trace::line(2, "CHILD: Received message : ", state_string(requested), ' ',
                    static_cast<int>(requested));
        last_error.reset();
        switch (requested) {
        case CONNECT:
            connect();
            break;
        case ONLINE:
            if (read_statistics() == 0 && stats_changed == 0)
                database_transaction();
            break;
        case DISCONNECT:
            disconnect();
            break;
        default:
            break;
        }
        if (!send_response())
            break;
        db_state = requested;
    }
    exit(0);
}

boolean_t dbms_monitor::send_request()
{
    TRACE_ENTERING();
    message_id += 1;
    if (message_id > 10000)
        message_id = 1;
    last_request.state = db_state;
    last_request.id = message_id;

    errno = 0;
    const probe_request request = last_request;
    const ssize_t written = write(write_fd, &request, sizeof request);
    if (written == static_cast<ssize_t>(sizeof request))
        return TRUE;

    const int write_errno = errno;
    if (child_running()) {
        errno = write_errno;
        hvagent_syslog(LOG_NOTICE, "Error when sending message to child %m");
        abort_child();
        last_error.set(INTERNAL_ERROR, INTERNAL_ERROR_CHILD_PIPE);
    } else {
        last_error.set(INTERNAL_ERROR, INTERNAL_ERROR_CHILD_DIED);
    }
    return FALSE;
}

boolean_t dbms_monitor::read_request()
{
    TRACE_ENTERING();
    ssize_t got;
    do {
        // A signal that interrupts the wait (the end of a program the child
        // ran) is no failure of the pipe.
        errno = 0;
        got = read(read_fd, &last_request, sizeof last_request);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof last_request)) {
        const int read_errno = errno;
        if (parent_running()) {
            errno = read_errno;
            hvagent_syslog(LOG_ERR, "Error in reading message in child process: %m");
        } else {
            // The monitor process has ended: leave without a word.
            stop_requested = 1;
        }
        return FALSE;
    }
    message_id = last_request.id;
    return TRUE;
}

boolean_t dbms_monitor::send_response()
{
    TRACE_ENTERING();
    probe_response response{};
    response.type = last_error.type;
    response.number = last_error.number;
    response.id = message_id;

    errno = 0;
    const ssize_t written = write(write_fd, &response, sizeof response);
    if (written == static_cast<ssize_t>(sizeof response))
        return TRUE;

    const int write_errno = errno;
    if (parent_running()) {
        errno = write_errno;
        hvagent_syslog(LOG_ERR, "Error when sending response from child process: %m");
    } else {
        stop_requested = 1;
    }
    return FALSE;
}

int dbms_monitor::stop_child()
{
    TRACE_ENTERING();
    if (child_pid > 0) {
        trace::line(2, "Stopping child process ", static_cast<long>(child_pid));
        // The child's quit handler deletes its monitor object and exits; a
        // child that is already gone needs nothing more.
        if (child_pidfd >= 0)
            (void)pidfd_send_signal(child_pidfd, SIGQUIT, nullptr, 0);
    }
    child_cleanup();
    return 0;
}

int dbms_monitor::abort_child()
{
    TRACE_ENTERING();
    if (child_pid > 0) {
        trace::line(2, "Aborting child process ", static_cast<long>(child_pid),
                    ", check for the core file in the / directory. ",
                    "If not present, enable setid core dumps with dmpset");
        // No handler is installed for it: the child ends with a core file.
        if (child_pidfd >= 0)
            (void)pidfd_send_signal(child_pidfd, SIGABRT, nullptr, 0);
    }
    child_cleanup();
    return 0;
}

/* A process that exists but may not be signalled (EPERM: the probe child
   runs under the database owner, its parent as the superuser) is running. */
boolean_t dbms_monitor::process_running(pid_t pid)
{
    if (pid <= 0)
        return FALSE;
    const int saved_errno = errno;
    const boolean_t running = kill(pid, 0) == 0 || errno == EPERM ? TRUE : FALSE;
    errno = saved_errno;
    return running;
}

boolean_t dbms_monitor::child_running()
{
    TRACE_ENTERING();
    return child_ended_within(0) ? FALSE : TRUE;
}

/* The process descriptor becomes readable once the child has ended. */
boolean_t dbms_monitor::child_ended_within(int milliseconds)
{
    TRACE_ENTERING();
    if (child_pidfd < 0)
        return TRUE;
    const int saved_errno = errno;
    const hrtime_t deadline = gethrtime() + static_cast<int64_t>(milliseconds) * nanoseconds_per_millisecond;
    pollfd ended{child_pidfd, POLLIN, 0};
    int ready;
    for (;;) {
        const int64_t left = (deadline - gethrtime()) / nanoseconds_per_millisecond;
        ready = poll(&ended, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready >= 0 || errno != EINTR)
            break;
    }
    errno = saved_errno;
    // A descriptor that cannot be polled tells nothing: the child is kept.
    return ready > 0 ? TRUE : FALSE;
}

boolean_t dbms_monitor::parent_running()
{
    TRACE_ENTERING();
    // A parent that has exited but is not yet reaped still answers the null
    // signal; its child has been handed to another parent by then.
    if (getpid() != parent_pid && getppid() != parent_pid)
        return FALSE;
    return process_running(parent_pid);
}

void dbms_monitor::child_cleanup()
{
    TRACE_ENTERING();
    child_pid = -1;
    close_end(child_pidfd);
    close_end(write_fd);
    close_end(read_fd);
    // Reaps at most one ended child and never blocks; having none to reap
    // is no error.
    const int saved_errno = errno;
    (void)waitpid(-1, nullptr, WNOHANG);
    errno = saved_errno;
}
