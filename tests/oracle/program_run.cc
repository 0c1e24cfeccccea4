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

#include <fstream>
#include <sstream>

extern char** environ;

void become_subreaper()
{
    static bool done = false;
    if (!done && prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0)
        done = true;
}

long process_uid(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 4, "Uid:") == 0)
            return strtol(line.c_str() + 4, nullptr, 10);
    return -1;
}

int wait_for_exit(pid_t pid, int timeout_ms)
{
    const long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return decode_status(status);
        if (done < 0 && errno != EINTR)
            return -1;
        if (monotonic_ms() > deadline)
            return -1;
        sleep_ms(10);
    }
}

int wait_until_ended(pid_t pid, int timeout_ms)
{
    const long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return decode_status(status);
        if (done < 0 && errno == ECHILD && kill(pid, 0) != 0 && errno == ESRCH)
            return -2;
        if (monotonic_ms() > deadline)
            return -1;
        sleep_ms(10);
    }
}

program_run::~program_run()
{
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
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* equals = strchr(*e, '=');
        if (equals != nullptr)
            variables[std::string(*e, static_cast<size_t>(equals - *e))] = equals + 1;
    }
    for (const auto& v : env) {
        if (v.second)
            variables[v.first] = *v.second;
        else
            variables.erase(v.first);
    }
    std::vector<std::string> env_strings;
    for (const auto& v : variables)
        env_strings.push_back(v.first + "=" + v.second);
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
        dup2(out, 1);
        dup2(err, 2);
        execve(path.c_str(), argv.data(), envp.data());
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
    const int status = wait_for_exit(child, timeout_ms);
    if (status == -1) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    child = -1;
    return status;
}

bool program_run::signal(int number)
{
    return child > 0 && kill(child, number) == 0;
}
