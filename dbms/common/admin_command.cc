/* The administration command run for the monitor: an intermediate process
   starts it, waits for it and reports its exit code through a pipe. */

#include "admin_command.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "process_descriptor.h"
#include "write_all.h"

namespace {

/* Exit code reported when the command could not be run at all. */
const int command_not_run = -1;
/* Exit code of a command that could not be executed, as a shell gives it. */
const int command_not_executed = 127;

/* The exit code of a wait status: the command's own, or 128 plus the number
   of the signal that ended it. */
int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return command_not_run;
}

/* In the intermediate process: starts the command, waits for it and writes
   its wait status to report_fd. Only async-signal-safe calls; never
   returns. */
[[noreturn]] void run_and_report(const char* path, const char* tag, int report_fd)
{
    /* The monitor's child-termination disposition would reap the command
       before it could be waited for. */
    struct sigaction dfl;
    dfl.sa_handler = SIG_DFL;
    dfl.sa_flags = 0;
    sigemptyset(&dfl.sa_mask);
    if (sigaction(SIGCHLD, &dfl, nullptr) != 0)
        _exit(1);

    int status = command_not_executed << 8; /* as from exit(127) */
    const pid_t command = fork();
    if (command == 0) {
        /* An ignored broken-pipe signal would stay ignored across exec. */
        signal(SIGPIPE, SIG_DFL);
        char* const argv[] = {const_cast<char*>(path), const_cast<char*>("-s"),
                              const_cast<char*>(tag), nullptr};
        execv(path, argv);
        _exit(command_not_executed);
    }
    if (command > 0) {
        while (waitpid(command, &status, 0) < 0) {
            if (errno != EINTR) {
                status = command_not_executed << 8;
                break;
            }
        }
    }
    write_all(report_fd, reinterpret_cast<const char*>(&status), sizeof status);
    _exit(0);
}

/* Waits, at most a second, until the process of pidfd has left the
   process table. Under the monitor's child-termination disposition a wait
   for an ended child returns a moment before the kernel releases it. */
void wait_until_released(int pidfd)
{
    const struct timespec pause = {0, 1000000};
    for (int i = 0; i < 1000; ++i) {
        if (pidfd_send_signal(pidfd, 0, nullptr, 0) != 0)
            return;
        nanosleep(&pause, nullptr);
    }
}

} // namespace

/* The command is started by an intermediate process that waits for it and
   passes its status back through a pipe: the monitor's child-termination
   disposition discards the status of the monitor's own children, and the
   probe child is left to that disposition as before. */
int run_admin_command(const char* path, const char* tag)
{
    /* Close-on-exec: the command itself must not hold the report pipe. */
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return command_not_run;

    const pid_t runner = fork();
    if (runner == 0) {
        close(report[0]);
        run_and_report(path, tag, report[1]);
    }
    close(report[1]);
    if (runner < 0) {
        close(report[0]);
        return command_not_run;
    }
    /* Not there when the runner has ended and been reaped already. */
    const int runner_fd = pidfd_open(runner, 0);

    int status = 0;
    char* p = reinterpret_cast<char*>(&status);
    size_t got = 0;
    while (got < sizeof status) {
        const ssize_t n = read(report[0], p + got, sizeof status - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(report[0]);

    /* Reaps the intermediate process unless the disposition already has;
       it has written its report and is ending. */
    while (waitpid(runner, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (runner_fd >= 0) {
        wait_until_released(runner_fd);
        close(runner_fd);
    }

    if (got < sizeof status)
        return command_not_run;
    return exit_code_of(status);
}

