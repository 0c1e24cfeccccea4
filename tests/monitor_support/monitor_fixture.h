#ifndef TEST_MONITOR_FIXTURE_H
#define TEST_MONITOR_FIXTURE_H

/* Running probe children in a test as the monitor program runs them.

   monitor_signals installs, while it lives, the dispositions that the
   monitor program installs at start-up and that its probe children inherit:
   - SIGPIPE ignored, so a write to a pipe without reader fails with EPIPE;
   - SIGCHLD with sigaction, SA_SIGINFO | SA_NOCLDWAIT | SA_NOCLDSTOP and
     an empty mask, and a handler that reaps one child with
     waitpid(-1, NULL, WNOHANG): ended children never linger, so a dead
     child's pid stops answering kill(pid, 0);
   - SIGQUIT and SIGTERM with a handler that runs the destructor of the
     object given to set_monitor (without freeing its memory, which a
     handler cannot do safely) and then _exit(0). In the process that
     installed the dispositions (the test itself) the handler writes a note
     and ends with status 1 instead, so a stray signal fails the test.
   It also sets the core file size limit to 0 (an aborted child leaves no
   core file) and restores everything when it ends.

   monitor_fixture is a test base with a trace_guard, a temp_dir, the
   dispositions and, in TearDown, the end of every child: each child of the
   test process is killed and reaped, so no test leaves one behind.

       class my_test : public monitor_fixture {};
       TEST_F(my_test, x) { scripted_monitor m; use(m); m.create_child(); ... }

   A child that ends while the parent waits for a response may cut the wait
   short (SIGCHLD, internal error 101), as in the monitor itself: before a
   test waits for a response, let any child it stopped or aborted be gone
   (stop_and_wait, wait_until_gone).

   hvapi_state gives a test its own HVAPI_STATE_DIR (a fresh folder), the
   state of the simulated cluster framework, and closes the resource that
   utility holds open when it ends. */

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>
#include <string>

#include "dbms_monitor.h"
#include "process_tools.h"
#include "temp_dir.h"
#include "text_search.h"
#include "trace_guard.h"

class monitor_signals {
public:
    monitor_signals();
    ~monitor_signals();
    monitor_signals(const monitor_signals&) = delete;
    monitor_signals& operator=(const monitor_signals&) = delete;

    /* The object the quit and terminate handler destroys (null: none). */
    static void set_monitor(dbms_monitor* monitor);

private:
    struct sigaction old_pipe;
    struct sigaction old_child;
    struct sigaction old_quit;
    struct sigaction old_term;
    struct rlimit old_core;
};

/* True once pid no longer answers kill(pid, 0), within timeout_ms. */
bool wait_until_gone(pid_t pid, int timeout_ms = 3000);

/* stop_child, then waits until the child is gone: its termination signal
   has then been handled and cannot cut short the next wait for a response. */
bool stop_and_wait(dbms_monitor& monitor, int timeout_ms = 3000);

class hvapi_state {
public:
    hvapi_state();
    ~hvapi_state();
    hvapi_state(const hvapi_state&) = delete;
    hvapi_state& operator=(const hvapi_state&) = delete;

    const std::string& path() const { return dir.path(); }

private:
    temp_dir dir;
    bool had_previous;
    std::string previous;
};

class monitor_fixture : public ::testing::Test {
protected:
    trace_guard guard;
    temp_dir dir;
    monitor_signals signals;

    void TearDown() override;

    /* Traces at level to the file "trace" of the temp dir. */
    void trace_to_file(int level = 2);
    /* That file without its time stamps. */
    std::string trace_text() const;
    /* Whether text is in it, and how often. */
    bool traced(const std::string& text) const { return trace_text().find(text) != std::string::npos; }
    int count_traced(const std::string& text) const { return occurrences(trace_text(), text); }
    /* Makes the quit handler destroy monitor, for probe children. */
    void use(dbms_monitor& monitor) { monitor_signals::set_monitor(&monitor); }
};

#endif
