/*
 * Waits for, inspects and kills child processes within deadlines, using waitpid without blocking
 * and the text files under /proc. Deadlines are taken from the monotonic clock, so a change of the
 * wall clock does not shift them. wait_or_kill builds on wait_child, and end_children on
 * children_of, which finds parents through read_process_stat.
 */
#include "process_tools.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

namespace {

struct timespec monotonic_now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

void sleep_for(struct timespec left)
{
    // nanosleep writes the time still to go back into left when a signal interrupts it, so the
    // loop resumes with the remainder instead of starting over.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

int decode_status(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137, as a shell would report it.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

bool read_process_stat(pid_t pid, char* state, long* ppid)
{
    // Read with stdio: a process that ends meanwhile makes the read fail,
    // which a stream buffer would report by throwing.
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
    FILE* stat = fopen(path, "r");
    if (stat == nullptr)
        return false;
    char line[4096];
    const bool read = fgets(line, sizeof line, stat) != nullptr;
    fclose(stat);
    if (!read)
        return false;
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
    const char* close_paren = strrchr(line, ')');
    // Starting after the last parenthesis skips a name such as "a) b"; both fields must then
    // convert.
    return close_paren != nullptr && sscanf(close_paren + 1, " %c %ld", state, ppid) == 2;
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
    // Signal 0 delivers nothing and just checks existence. It succeeds for a zombie too, hence the
    // look at the state letter below.
    if (pid <= 0 || kill(pid, 0) != 0)
        return false;
    char state = 0;
    long ppid = 0;
    return read_process_stat(pid, &state, &ppid) && state != 'Z';
}

bool wait_child(pid_t pid, int timeout_ms, int* status)
{
    if (pid <= 0) // no process; -1 and 0 would wait for any child
        return false;
    const long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        int raw = 0;
        const pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid) {
            if (status != nullptr)
                *status = decode_status(raw);
            return true;
        }
        if (done < 0 && errno != EINTR)
            return false;
        // Checked after waitpid, so a timeout of 0 still reaps a child that has already ended.
        if (monotonic_ms() > deadline)
            return false;
        sleep_ms(2);
    }
}

int wait_or_kill(pid_t pid, int timeout_ms)
{
    if (pid <= 0) // kill(-1) would signal every process
        return -1;
    int status = -1;
    if (wait_child(pid, timeout_ms, &status))
        return status;
    (void)kill(pid, SIGKILL);
    // Reaps the killed child, so that no zombie stays behind.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> found;
    DIR* dir = opendir("/proc");
    if (dir == nullptr)
        return found;
    while (const struct dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long pid = strtol(entry->d_name, &end, 10);
        // Process folders have wholly numeric names; this drops entries such as "self" and
        // "meminfo".
        if (end == entry->d_name || *end != '\0')
            continue;
        char state = 0;
        long ppid = 0;
        if (read_process_stat(static_cast<pid_t>(pid), &state, &ppid) && ppid == parent)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(dir);
    return found;
}

bool end_children(int timeout_ms)
{
    const long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        // Reaping comes first, because a killed child stays listed under /proc as a zombie until
        // it is waited for.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const std::vector<pid_t> left = children_of(getpid());
        if (left.empty())
            return true;
        if (monotonic_ms() > deadline)
            return false;
        for (pid_t pid : left)
            (void)kill(pid, SIGKILL);
        sleep_ms(5);
    }
}

long long monotonic_ms()
{
    const struct timespec now = monotonic_now();
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

double monotonic_seconds()
{
    const struct timespec now = monotonic_now();
    return now.tv_sec + now.tv_nsec / 1e9;
}

void sleep_ms(int ms)
{
    // 2500 ms becomes 2 s and 500000000 ns, since nanosleep rejects a nanosecond part of a full
    // second or more.
    sleep_for({ms / 1000, (ms % 1000) * 1000000L});
}

void sleep_seconds(double seconds)
{
    struct timespec t;
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>((seconds - t.tv_sec) * 1e9);
    sleep_for(t);
}
