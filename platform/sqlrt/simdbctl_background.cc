// The commands bg-start and bg-stop: start the stand-in background process
// under its keeper and report its pid; stop it and wait until it is gone.

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "simdb_background.h"
#include "simdb_file.h"
#include "simdb_sleep.h"
#include "simdbctl.h"
#include "simdbctl_keeper.h"

// All that the keeper writes to fd until it closes it.
static std::string read_answer(int fd)
{
    std::string answer;
    char buf[256];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file comes once no process holds the write end any more. A read error ends the
        // answer as well, with whatever has arrived so far.
        if (n <= 0)
            break;
        answer.append(buf, static_cast<size_t>(n));
    }
    return answer;
}

int simdbctl_background_start(const simdb_instance& given, const simdbctl_args&)
{
    char resolved[PATH_MAX];
    // The keeper changes its working folder to "/", where a relative instance folder would no
    // longer lead to the instance, so the absolute path is settled before the fork.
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
    // Output still buffered here would be copied into the child by fork.
    fflush(nullptr);
    const pid_t keeper = fork();
    if (keeper < 0) {
        close(ready[0]);
        close(ready[1]);
        return simdbctl_fail(simdb_errno_text("fork"));
    }
    if (keeper == 0) {
        close(ready[0]);
        simdbctl_run_keeper(instance, ready[1]);
    }
    // While this process kept its own write end open, read_answer would never see end of file and
    // the command would hang.
    close(ready[1]);
    const std::string reply = read_answer(ready[0]);
    close(ready[0]);
    // The keeper stays behind as this command ends; it is not waited for.
    if (reply.compare(0, 8, "started ") != 0)
        return simdbctl_fail("background process not started: " + (reply.empty() ? "no answer\n" : reply));
    // Skips the 8 characters of "started ", so that the reply "started 4711\n" prints "4711\n".
    printf("%s", reply.c_str() + 8);
    return fflush(stdout) == 0 ? 0 : simdbctl_fail("standard output: write failed");
}

// Waits up to ms milliseconds for pid to be gone.
static bool wait_gone(pid_t pid, long ms)
{
    for (long waited = 0; waited < ms; waited += 10) {
        if (kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        simdb_sleep(0.01);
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
    // The recorded pid may belong to another process by now. Only one recognised as the background
    // process gets a signal further down.
    const bool ours = simdb_is_background(pid);
    {
        // The block ends the lock's life before the waits below, which can take 7 seconds
        // together.
        simdb_lock lock;
        if (!lock.acquire(instance.folder(), error) ||
            !simdb_remove_file(instance.background_path(), true, error))
            return simdbctl_fail(error);
    }
    if (!ours) {
        fprintf(stderr, "simdbctl: background process %d is not running; pid file removed\n", static_cast<int>(pid));
        return 0;
    }
    // With the pid file gone the keeper may have ended the process already, so ESRCH is no
    // failure.
    if (kill(pid, SIGTERM) != 0 && errno != ESRCH)
        return simdbctl_fail(simdb_errno_text("kill " + std::to_string(pid)));
    if (wait_gone(pid, 5000))
        return 0;
    kill(pid, SIGKILL);
    if (wait_gone(pid, 2000))
        return 0;
    return simdbctl_fail("background process " + std::to_string(pid) + " did not end");
}
