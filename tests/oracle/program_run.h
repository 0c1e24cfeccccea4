#ifndef TEST_ORACLE_PROGRAM_RUN_H
#define TEST_ORACLE_PROGRAM_RUN_H

/* Runs a program as a child of the test with an environment of its own,
   its standard output and error in files, and waits for it with a limit.

   The test process becomes a child subreaper, so the processes that the
   program leaves behind (a probe child whose monitor has ended) become
   children of the test: children() lists them, wait_child() reaps one,
   and end_children() kills and reaps whatever is left. */

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process_tools.h"
#include "run_program.h"

class program_run {
public:
    /* Variables set (or, without a value, removed) on top of the test's
       environment. */
    typedef std::map<std::string, std::optional<std::string>> environment;

    program_run() = default;
    ~program_run();
    program_run(const program_run&) = delete;
    program_run& operator=(const program_run&) = delete;

    /* Starts path with args (args[0] is the program name); its standard
       output and error go to out_path and err_path. */
    bool start(const std::string& path, const std::vector<std::string>& args,
               const environment& env, const std::string& out_path, const std::string& err_path);

    pid_t pid() const { return child; }

    /* Set before start: the program runs without the capabilities to change
       its user and groups, even as the superuser. */
    bool without_setid_capabilities = false;
    /* Set before start: the supplementary groups the program starts with
       (the superuser only; empty leaves the test's own). */
    std::vector<gid_t> supplementary_groups;
    /* Set before start: the folder the program starts in (empty: the
       test's own). */
    std::string working_dir;

    /* The exit status (0-255), 128 + the signal when a signal ended it, or
       -1 when it did not end within timeout_ms (it is then killed). */
    int wait(int timeout_ms);

    /* Sends a signal; false when the program has ended. */
    bool signal(int number);

private:
    pid_t child = -1;
};

/* This process's environment with env on top. */
std::vector<std::string> with_environment(const program_run::environment& env);

/* simdbctl -d db with args, input on its standard input and env on top of
   this process's environment; it is killed after ten seconds. */
program_result run_simdbctl(const std::string& db, const std::vector<std::string>& args,
                            const std::string& input = "", const program_run::environment& env = {});

/* Makes this process a child subreaper (once). */
void become_subreaper();

/* The children of this process (from /proc). */
inline std::vector<pid_t> children()
{
    return children_of(getpid());
}

/* Runs body in a forked child of the test, which exits with 1 when an
   expectation failed in it and 0 otherwise; waits at most timeout_ms. The
   child's status as program_run::wait gives it, -1 when it did not end in
   time (it is then killed). */
int run_in_child(const std::function<void()>& body, int timeout_ms = 20000);

/* Waits for pid to end within timeout_ms: its status when it was a child
   of this process (as program_run::wait gives it), -2 when it ended as a
   child of another process, -1 on timeout (it is left running). */
int wait_until_ended(pid_t pid, int timeout_ms);

/* The real user id of a process, -1 when it cannot be read. */
long process_uid(pid_t pid);

/* Polls until predicate() holds or timeout_ms passes; returns its last value. */
template <typename Predicate>
bool eventually(Predicate predicate, int timeout_ms);

template <typename Predicate>
bool eventually(Predicate predicate, int timeout_ms)
{
    const long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        if (predicate())
            return true;
        if (monotonic_ms() > deadline)
            return predicate();
        sleep_ms(20);
    }
}

#endif
