/*
 * Sets up the process-wide surroundings of monitor tests and restores the signal handlers, core
 * limit and state directory variable afterwards. Forked children inherit the handlers and the
 * registered monitor, so a quit or terminate signal makes a child destroy its own copy and exit,
 * while the test process reports the signal and fails. Teardown clears the registered monitor
 * before it ends the children.
 */
#include "monitor_fixture.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "utility.h"

namespace {

dbms_monitor* volatile shutdown_target = nullptr;
volatile pid_t installing_process = 0;

void child_handler(int, siginfo_t*, void*)
{
    const int saved_errno = errno;
    (void)waitpid(-1, nullptr, WNOHANG);
    errno = saved_errno;
}

void shutdown_handler(int)
{
    if (getpid() == installing_process) {
        static const char note[] = "monitor_signals: quit or terminate signal in the test process\n";
        (void)write(2, note, sizeof note - 1);
        _exit(1);
    }
    dbms_monitor* monitor = shutdown_target;
    if (monitor != nullptr)
        monitor->~dbms_monitor();
    _exit(0);
}

void install(int signal, void (*handler)(int), struct sigaction* old)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, old) != 0)
        abort();
}

} // namespace

monitor_signals::monitor_signals()
{
    fflush(nullptr); // a child's exit must not write the test's buffered output again
    // Set before the handlers go in, because shutdown_handler compares it with getpid() to tell
    // the test process from a child.
    installing_process = getpid();
    install(SIGPIPE, SIG_IGN, &old_pipe);

    struct sigaction child {};
    child.sa_sigaction = child_handler;
    // SA_NOCLDWAIT lets ended children vanish without becoming zombies, which kill(pid, 0) in
    // wait_until_gone would still find.
    child.sa_flags = SA_SIGINFO | SA_NOCLDWAIT | SA_NOCLDSTOP;
    sigemptyset(&child.sa_mask);
    if (sigaction(SIGCHLD, &child, &old_child) != 0)
        abort();

    install(SIGQUIT, shutdown_handler, &old_quit);
    install(SIGTERM, shutdown_handler, &old_term);

    if (getrlimit(RLIMIT_CORE, &old_core) != 0)
        abort();
    // Only the soft limit drops, so the destructor can raise it again without privileges.
    struct rlimit no_core = old_core;
    no_core.rlim_cur = 0;
    if (setrlimit(RLIMIT_CORE, &no_core) != 0)
        abort();
}

monitor_signals::~monitor_signals()
{
    end_children();
    shutdown_target = nullptr;
    (void)setrlimit(RLIMIT_CORE, &old_core);
    (void)sigaction(SIGTERM, &old_term, nullptr);
    (void)sigaction(SIGQUIT, &old_quit, nullptr);
    (void)sigaction(SIGCHLD, &old_child, nullptr);
    (void)sigaction(SIGPIPE, &old_pipe, nullptr);
    installing_process = 0;
}

// Takes effect for children forked afterwards; an earlier child keeps the pointer it inherited.
void monitor_signals::set_monitor(dbms_monitor* monitor)
{
    shutdown_target = monitor;
}

bool wait_until_gone(pid_t pid, int timeout_ms)
{
    const long long deadline = monotonic_ms() + timeout_ms;
    // EPERM means the process exists but may not be signalled. pid must be positive, since kill
    // treats 0 and negative values as groups of processes.
    while (kill(pid, 0) == 0 || errno == EPERM) {
        if (monotonic_ms() > deadline)
            return false;
        sleep_ms(2);
    }
    return true;
}

bool stop_and_wait(dbms_monitor& monitor, int timeout_ms)
{
    const pid_t pid = monitor.child_pid;
    monitor.stop_child();
    return pid <= 0 || wait_until_gone(pid, timeout_ms);
}

hvapi_state::hvapi_state() : had_previous(false)
{
    const char* value = getenv("HVAPI_STATE_DIR");
    if (value != nullptr) {
        had_previous = true;
        previous = value;
    }
    setenv("HVAPI_STATE_DIR", dir.path().c_str(), 1);
    // Keeps a resource opened under the previous directory from being carried over into this one.
    utility::close_resource();
}

hvapi_state::~hvapi_state()
{
    utility::close_resource();
    if (had_previous)
        setenv("HVAPI_STATE_DIR", previous.c_str(), 1);
    else
        unsetenv("HVAPI_STATE_DIR");
}

void monitor_fixture::TearDown()
{
    monitor_signals::set_monitor(nullptr);
    EXPECT_TRUE(end_children()) << "a child of the test could not be ended";
}

void monitor_fixture::trace_to_file(int level)
{
    trace::trace_level = level;
    trace::open_trace_file(dir.file("trace").c_str());
}

std::string monitor_fixture::trace_text() const
{
    return strip_time_stamps(read_file(dir.file("trace")));
}

