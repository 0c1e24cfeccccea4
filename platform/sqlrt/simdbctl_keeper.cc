// The keeper process of the stand-in background process. As its parent the
// keeper reaps the stand-in the moment it ends (so that a null signal fails
// at once, as for a process that has gone), and ends it when the pid file
// no longer names it (bg-stop, or the instance folder removed).

#include "simdbctl_keeper.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "simdb_background.h"
#include "simdb_file.h"
#include "simdb_sleep.h"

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

// A session of its own, so that the signals of the command's terminal and
// process group do not reach it.
static void leave_the_command()
{
    setsid();
    prctl(PR_SET_NAME, "simdb_keeper", 0, 0, 0);
    if (chdir("/") != 0) {
        // The folder paths are absolute; the working folder does not matter.
    }
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
}

// The stand-in: named as the instance's background process, it waits for
// the signal that ends it.
[[noreturn]] static void run_stand_in()
{
    prctl(PR_SET_NAME, simdb_background_name, 0, 0, 0);
    signal(SIGTERM, SIG_DFL);
    for (;;)
        pause();
}

static void end_child(pid_t pid)
{
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

static bool record_pid(const simdb_instance& instance, pid_t pid, std::string& error)
{
    simdb_lock lock;
    return lock.acquire(instance.folder(), error) &&
           simdb_write_file(instance.background_path(), std::to_string(pid) + "\n", 0644, error);
}

static bool pid_file_names(const simdb_instance& instance, pid_t pid)
{
    pid_t recorded = 0;
    bool present = false;
    std::string error;
    return simdb_read_background_pid(instance, recorded, present, error) && present && recorded == pid;
}

// Polls until the stand-in has ended or its pid file no longer names it.
[[noreturn]] static void watch(const simdb_instance& instance, pid_t background)
{
    for (;;) {
        simdb_sleep(0.05);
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

void simdbctl_run_keeper(const simdb_instance& instance, int ready)
{
    detach_descriptors(ready);
    leave_the_command();
    const pid_t background = fork();
    if (background < 0) {
        simdb_write_all(ready, "fork: " + std::string(strerror(errno)) + "\n");
        _exit(1);
    }
    if (background == 0) {
        close(ready);
        run_stand_in();
    }
    std::string error;
    if (!record_pid(instance, background, error)) {
        simdb_write_all(ready, error + "\n");
        end_child(background);
        _exit(1);
    }
    simdb_write_all(ready, "started " + std::to_string(background) + "\n");
    close(ready);
    watch(instance, background);
}
