#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "simdb_background.h"
#include "simdb_file.h"
#include "simdbctl.h"

// The stand-in background process is watched by a keeper process, its
// parent: the keeper reaps it the moment it ends (so that a null signal
// fails at once, as for a process that has gone), and ends it when the pid
// file no longer names it (bg-stop, or the instance folder removed).

static void sleep_milliseconds(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Standard descriptors to /dev/null, every other one closed but keep.
static void detach_descriptors(int keep)
{
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2)
            close(null);
    }
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536)
        max = 65536;
    for (int fd = 3; fd < max; ++fd) {
        if (fd != keep)
            close(fd);
    }
}

static bool pid_file_names(const simdb_instance& instance, pid_t pid)
{
    pid_t recorded = 0;
    bool present = false;
    std::string error;
    return simdb_read_background_pid(instance, recorded, present, error) && present && recorded == pid;
}

static void end_child(pid_t pid)
{
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

[[noreturn]] static void run_keeper(const simdb_instance& instance, int ready)
{
    setsid();
    prctl(PR_SET_NAME, "simdb_keeper", 0, 0, 0);
    if (chdir("/") != 0) {
        // The folder paths are absolute; the working folder does not matter.
    }
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    const pid_t background = fork();
    if (background < 0) {
        simdb_write_all(ready, "fork: " + std::string(strerror(errno)) + "\n");
        _exit(1);
    }
    if (background == 0) {
        close(ready);
        prctl(PR_SET_NAME, simdb_background_name, 0, 0, 0);
        signal(SIGTERM, SIG_DFL);
        for (;;)
            pause();
    }
    std::string error;
    simdb_lock lock;
    if (!lock.acquire(instance.folder(), error) ||
        !simdb_write_file(instance.background_path(), std::to_string(background) + "\n", 0644, error)) {
        simdb_write_all(ready, error + "\n");
        end_child(background);
        _exit(1);
    }
    lock.release();
    simdb_write_all(ready, "started " + std::to_string(background) + "\n");
    close(ready);
    for (;;) {
        sleep_milliseconds(50);
        int status = 0;
        const pid_t r = waitpid(background, &status, WNOHANG);
        if (r == background || (r < 0 && errno == ECHILD))
            _exit(0);
        if (!pid_file_names(instance, background)) {
            end_child(background);
            _exit(0);
        }
    }
}

int simdbctl_background_start(const simdb_instance& given, const simdbctl_args&)
{
    char resolved[PATH_MAX];
    if (realpath(given.folder().c_str(), resolved) == nullptr)
        return simdbctl_fail(simdb_errno_text(given.folder()));
    const simdb_instance instance(resolved);
    pid_t pid = 0;
    bool present = false;
    std::string error;
    if (simdb_read_background_pid(instance, pid, present, error) && present && simdb_is_background(pid))
        return simdbctl_fail("the background process runs already, pid " + std::to_string(pid));
    int ready[2];
    if (pipe(ready) != 0)
        return simdbctl_fail(simdb_errno_text("pipe"));
    fflush(nullptr);
    const pid_t keeper = fork();
    if (keeper < 0) {
        close(ready[0]);
        close(ready[1]);
        return simdbctl_fail(simdb_errno_text("fork"));
    }
    if (keeper == 0) {
        close(ready[0]);
        detach_descriptors(ready[1]);
        run_keeper(instance, ready[1]);
    }
    close(ready[1]);
    std::string reply;
    char buf[256];
    for (;;) {
        const ssize_t n = read(ready[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(ready[0]);
    // The keeper stays behind as this command ends; it is not waited for.
    if (reply.compare(0, 8, "started ") != 0)
        return simdbctl_fail("background process not started: " + (reply.empty() ? "no answer\n" : reply));
    printf("%s", reply.c_str() + 8);
    return fflush(stdout) == 0 ? 0 : simdbctl_fail("standard output: write failed");
}

// Waits up to ms milliseconds for pid to be gone.
static bool wait_gone(pid_t pid, long ms)
{
    for (long waited = 0; waited < ms; waited += 10) {
        if (kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        sleep_milliseconds(10);
    }
    return kill(pid, 0) != 0 && errno == ESRCH;
}

int simdbctl_background_stop(const simdb_instance& instance, const simdbctl_args&)
{
    pid_t pid = 0;
    bool present = false;
    std::string error;
    if (!simdb_read_background_pid(instance, pid, present, error))
        return simdbctl_fail(error);
    if (!present) {
        fprintf(stderr, "simdbctl: no background process\n");
        return 0;
    }
    const bool ours = simdb_is_background(pid);
    {
        simdb_lock lock;
        if (!lock.acquire(instance.folder(), error) ||
            !simdb_remove_file(instance.background_path(), true, error))
            return simdbctl_fail(error);
    }
    if (!ours) {
        fprintf(stderr, "simdbctl: background process %d is not running; pid file removed\n", static_cast<int>(pid));
        return 0;
    }
    if (kill(pid, SIGTERM) != 0 && errno != ESRCH)
        return simdbctl_fail(simdb_errno_text("kill " + std::to_string(pid)));
    if (wait_gone(pid, 5000))
        return 0;
    kill(pid, SIGKILL);
    if (wait_gone(pid, 2000))
        return 0;
    return simdbctl_fail("background process " + std::to_string(pid) + " did not end");
}
