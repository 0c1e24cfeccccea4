/* pid_reuser FOLDER PROGRAM [ARG...]: the first process of a private pid
   namespace (run it as "unshare --pid --fork [--mount-proc] pid_reuser ..."). It starts
   PROGRAM as the namespace's second process and ends with PROGRAM's exit
   status once PROGRAM ends (every other process of the namespace ends
   with it). Meanwhile, when a number N shows up in the file FOLDER/take,
   it removes the file and starts a stranger with process id N: the next
   fork of a namespace takes the number after the one written to
   /proc/sys/kernel/ns_last_pid. The stranger writes "pid P" to
   FOLDER/taken and a line "signal S" to FOLDER/signals for every signal
   that reaches it. */

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

int signals_fd = -1;

void note_signal(int sig)
{
    char line[32];
    const int n = snprintf(line, sizeof line, "signal %d\n", sig);
    if (n > 0)
        (void)write(signals_fd, line, static_cast<size_t>(n));
}

[[noreturn]] void be_the_stranger(const std::string& folder)
{
    signals_fd = open((folder + "/signals").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    for (int sig : {SIGABRT, SIGQUIT, SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGUSR2}) {
        struct sigaction action {};
        action.sa_handler = note_signal;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    const std::string line = "pid " + std::to_string(getpid()) + "\n";
    const std::string taken = folder + "/taken";
    const int fd = open((taken + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || close(fd) != 0 ||
        rename((taken + ".new").c_str(), taken.c_str()) != 0)
        _exit(1);
    for (;;)
        pause();
}

/* The number in FOLDER/take, which is removed; 0 when there is none. */
long take_request(const std::string& folder)
{
    const std::string path = folder + "/take";
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return 0;
    long pid = 0;
    if (fscanf(f, "%ld", &pid) != 1)
        pid = 0;
    fclose(f);
    if (pid > 0)
        unlink(path.c_str());
    return pid;
}

bool set_last_pid(long pid)
{
    const int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
    if (fd < 0)
        return false;
    const std::string text = std::to_string(pid);
    const bool done = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && done;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || getpid() != 1) {
        fprintf(stderr, "usage: unshare --pid --fork pid_reuser FOLDER PROGRAM [ARG...]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const pid_t program = fork();
    if (program < 0) {
        perror("pid_reuser: fork");
        return 2;
    }
    if (program == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    for (;;) {
        int status = 0;
        pid_t ended;
        // Orphans of the namespace come here: reap them all.
        while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
            if (ended == program)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        const long wanted = take_request(folder);
        if (wanted > 0) {
            if (!set_last_pid(wanted - 1)) {
                perror("pid_reuser: ns_last_pid");
            } else if (fork() == 0) {
                be_the_stranger(folder);
            }
        }
        usleep(10000);
    }
}
