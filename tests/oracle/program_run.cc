/*
 * Runs programs in child processes and reduces how they ended to one integer. program_run::start()
 * forks and execs a program with its output sent to files, wait() collects the status once, and
 * the destructor kills and reaps a child that was never waited for. run_in_child() forks without
 * an exec, so its body works on a copy of the test's memory. with_environment() supplies the
 * variables for both ways of running an external program.
 */
#include "program_run.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

void become_subreaper()
{
    // Set only when prctl succeeds, so the next call tries again after a failure.
    static bool done = false;
    if (!done && prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0)
        done = true;
}

long process_uid(pid_t pid)
{
    // The real id comes first of several: strtol skips the leading tab and stops at the next one,
    // so "Uid:\t1000\t0\t0\t0" gives 1000. If the process is gone, no line is read and the result
    // is -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 4, "Uid:") == 0)
            return strtol(line.c_str() + 4, nullptr, 10);
    return -1;
}

std::vector<std::string> with_environment(const program_run::environment& env)
{
    std::map<std::string, std::string> set;
    std::vector<std::string> unset;
    for (const auto& v : env) {
        if (v.second)
            set[v.first] = *v.second;
        else
            unset.push_back(v.first);
    }
    return make_environment(set, unset);
}

program_result run_simdbctl(const std::string& db, const std::vector<std::string>& args, const std::string& input,
                            const program_run::environment& env)
{
    std::vector<std::string> argv = {"-d", db};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<std::string> variables = with_environment(env);
    return run_program(SIMDBCTL_PATH, argv, &variables, input, 10000);
}

int run_in_child(const std::function<void()>& body, int timeout_ms)
{
    // Text left in the stdio buffers would be copied by the fork and written by both processes.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        body();
        fflush(nullptr);
        // _exit skips the exit handlers and static destructors inherited from the test; it does
        // not flush either, hence the fflush before it.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    return wait_or_kill(pid, timeout_ms);
}

int wait_until_ended(pid_t pid, int timeout_ms)
{
    const long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return decode_status(status);
        // ECHILD means that pid is not a child of this process, so signal 0 probes for it. Only
        // ESRCH proves it gone; EPERM would mean that it still exists.
        if (done < 0 && errno == ECHILD && kill(pid, 0) != 0 && errno == ESRCH)
            return -2;
        if (monotonic_ms() > deadline)
            return -1;
        sleep_ms(10);
    }
}

program_run::~program_run()
{
    // Without this guard, kill(-1, SIGKILL) would hit every process that the test may signal.
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

bool program_run::start(const std::string& path, const std::vector<std::string>& args,
                        const environment& env, const std::string& out_path,
                        const std::string& err_path)
{
    // Everything the child needs is built before the fork.
    std::vector<std::string> env_strings = with_environment(env);
    // envp and argv hold pointers into the string vectors, which must not change before execve.
    std::vector<char*> envp;
    for (std::string& s : env_strings)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings = args;
    std::vector<char*> argv;
    for (std::string& s : arg_strings)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);

    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) {
        if (out >= 0)
            close(out);
        if (err >= 0)
            close(err);
        return false;
    }
    fflush(nullptr);
    child = fork();
    if (child == 0) {
        // Back to the default dispositions and an empty mask for the program.
        struct sigaction dfl;
        memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        // Ignored signals would stay ignored across the exec. The calls for SIGKILL and SIGSTOP
        // fail, which changes nothing.
        for (int s = 1; s < NSIG; ++s)
            sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!supplementary_groups.empty() &&
            setgroups(supplementary_groups.size(), supplementary_groups.data()) != 0)
            _exit(126);
        if (without_setid_capabilities) {
            // Dropped from the bounding set, they are gone after the exec.
            prctl(PR_CAPBSET_DROP, CAP_SETUID, 0, 0, 0);
            prctl(PR_CAPBSET_DROP, CAP_SETGID, 0, 0, 0);
        }
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0)
            _exit(126);
        // The copies made by dup2 lack close-on-exec, so 1 and 2 stay open in the program while
        // out and err close.
        dup2(out, 1);
        dup2(err, 2);
        execve(path.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. The caller sees 127 as an ordinary exit status, and 126
        // for a failed step above.
        _exit(127);
    }
    close(out);
    close(err);
    return child > 0;
}

int program_run::wait(int timeout_ms)
{
    if (child <= 0)
        return -1;
    const int status = wait_or_kill(child, timeout_ms);
    // The system may reuse the number of a reaped process, so the destructor and signal() must not
    // act on it again.
    child = -1;
    return status;
}

bool program_run::signal(int number)
{
    return child > 0 && kill(child, number) == 0;
}
