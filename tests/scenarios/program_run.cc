/*
 * Starts a program with fork and execve, feeds and drains its standard streams over pipes, and
 * hands back its status and texts, with one deadline for output and exit together. Callers build
 * the environment first and pass it in as "NAME=value" strings. Children are waited for by polling
 * waitpid, so one that hangs can still be killed.
 */
#include "program_run.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

extern char** environ;

// Inherited entries named in set are dropped before the new ones are appended, so the new value
// has no older rival. A name in both set and unset ends up set: set {A: "1"} with unset {"A"}
// gives "A=1".
std::vector<std::string> make_environment(const std::map<std::string, std::string>& set,
                                          const std::vector<std::string>& unset)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool drop = set.count(name) != 0;
        for (const std::string& u : unset)
            drop = drop || u == name;
        if (!drop)
            env.push_back(entry);
    }
    for (const auto& kv : set)
        env.push_back(kv.first + "=" + kv.second);
    return env;
}

namespace {

// The pointers lead into the strings' own buffers, so strings must outlive them and stay
// unchanged. execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings)
        result.push_back(&s[0]);
    result.push_back(nullptr);
    return result;
}

void close_pair(int fds[2])
{
    for (int i = 0; i < 2; i++) {
        if (fds[i] >= 0)
            close(fds[i]);
        fds[i] = -1;
    }
}

} // namespace

bool wait_child(pid_t pid, double seconds, int* status)
{
    double deadline = monotonic_seconds() + seconds;
    for (;;) {
        int raw = 0;
        pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            if (status != nullptr)
                *status = decode_status(raw);
            return true;
        }
        // waitpid gives 0 while the child still runs; an error such as ECHILD will not pass, so it
        // ends the wait at once.
        if (r < 0 && errno != EINTR)
            return false;
        if (monotonic_seconds() >= deadline)
            return false;
        sleep_seconds(0.01);
    }
}

program_result run_program(const std::vector<std::string>& argv_in, const std::vector<std::string>& env_in,
                           const std::string& input, double seconds)
{
    program_result result;
    std::vector<std::string> argv = argv_in;
    std::vector<std::string> env = env_in;
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(env);
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        result.err = std::string("pipe: ") + strerror(errno);
        close_pair(in);
        close_pair(out);
        close_pair(err);
        return result;
    }
    pid_t pid = fork();
    if (pid < 0) {
        result.err = std::string("fork: ") + strerror(errno);
        close_pair(in);
        close_pair(out);
        close_pair(err);
        return result;
    }
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // If the child kept in[1], it would never see the end of its own input.
        close_pair(in);
        close_pair(out);
        close_pair(err);
        execve(argp[0], argp.data(), envp.data());
        // Descriptor 2 is the pipe by now, so this text arrives in result.err.
        fprintf(stderr, "%s: %s\n", argp[0], strerror(errno));
        _exit(127);
    }
    // As long as the parent held out[1] or err[1], the reads below would never report end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    /* The inputs are short: one write fills the pipe without blocking. */
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
        result.err = std::string("write: ") + strerror(errno);
    close(in[1]);

    double deadline = monotonic_seconds() + seconds;
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        double left = deadline - monotonic_seconds();
        if (left <= 0)
            break;
        // The cast cuts fractions: with 0.4 ms left it gives 0, and the added 1 makes poll wait
        // instead of spin.
        int n = poll(fds, 2, static_cast<int>(left * 1000) + 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (int i = 0; i < 2; i++) {
            // A hang-up without data sets revents too; the read then returns 0 and the stream is
            // closed.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                texts[i]->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_count--;
            }
        }
    }
    for (struct pollfd& p : fds) {
        if (p.fd >= 0)
            close(p.fd);
    }
    int status = 0;
    double left = deadline - monotonic_seconds();
    // With the deadline spent, wait_child still asks once, so a program that has already ended
    // keeps its real status.
    if (!wait_child(pid, left > 0 ? left : 0, &status)) {
        kill(pid, SIGKILL);
        wait_child(pid, 5, &status);
        result.status = -1;
        return result;
    }
    result.status = status;
    return result;
}

std::string process_name(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool process_alive(pid_t pid)
{
    // kill takes 0 and negative numbers as process groups, and a zombie still answers signal 0,
    // hence the look at the state below.
    if (pid <= 0 || kill(pid, 0) != 0)
        return false;
    char state = 0;
    long ppid = 0;
    return read_process_stat(pid, &state, &ppid) && state != 'Z';
}
