/*
 * Starts a program with fork and execve, feeds its input through one pipe and collects its output
 * through two others. run_program prepares the argument and environment arrays, forks, writes the
 * whole input, lets collect drain both outputs until the deadline and gives the time that is left
 * to wait_or_kill. make_environment supplies the variables when the caller passes none.
 */
#include "run_program.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "process_tools.h"

extern char** environ;

std::vector<std::string> make_environment(const std::map<std::string, std::string>& set,
                                          const std::vector<std::string>& unset)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Names in set are dropped here and added back below, so the old value does not remain
        // beside the new one. A name in both set and unset ends up set.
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

// The pointers refer into the strings, so the vector must outlive them and stay unchanged. execve
// needs the closing null.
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
        // -1 marks an end that was never opened, so this also works when the second or third pipe
        // call failed.
        if (fds[i] >= 0)
            close(fds[i]);
        fds[i] = -1;
    }
}

/* Writes text to fd. A program that ends without reading it gives EPIPE,
   and the SIGPIPE that comes with it is taken back instead of ending the
   test. */
void write_input(int fd, const std::string& text)
{
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE) {
            // The zero timeout makes this a poll. It consumes the pending SIGPIPE, which would
            // otherwise be delivered once the old mask returns.
            const struct timespec none = {0, 0};
            (void)sigtimedwait(&pipe_signal, nullptr, &none);
        }
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

/* Reads out and err until both end or the deadline passes. */
void collect(int out, int err, long long deadline, program_result& result)
{
    struct pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        const long long left = deadline - monotonic_ms();
        if (left <= 0)
            break;
        // Both pipes are watched together, since a program blocked on a full error pipe would
        // never finish its output.
        const int n = poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (int i = 0; i < 2; i++) {
            // A hangup without data counts as an event too; read then returns 0 and that pipe is
            // finished.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                texts[i]->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so the finished pipe can stay in the array.
                fds[i].fd = -1;
                open_count--;
            }
        }
    }
    for (struct pollfd& p : fds) {
        if (p.fd >= 0)
            close(p.fd);
    }
}

} // namespace

program_result run_program(const std::string& path, const std::vector<std::string>& args,
                           const std::vector<std::string>* env, const std::string& input, int timeout_ms)
{
    program_result result;
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> variables = env != nullptr ? *env : make_environment({});
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(variables);
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        result.err = std::string("pipe: ") + strerror(errno);
        close_pair(in);
        close_pair(out);
        close_pair(err);
        return result;
    }
    // Empties the stdio buffers, so that the child does not inherit a copy of pending text.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        result.err = std::string("fork: ") + strerror(errno);
        close_pair(in);
        close_pair(out);
        close_pair(err);
        return result;
    }
    if (pid == 0) {
        struct sigaction dfl;
        memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        // Ignored signals would stay ignored across execve. SIGKILL and SIGSTOP refuse the change,
        // which does no harm.
        for (int s = 1; s < NSIG; ++s)
            (void)sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A copy of in[1] left open in the child would keep it from ever seeing the end of its
        // input.
        close_pair(in);
        close_pair(out);
        close_pair(err);
        execve(argp[0], argp.data(), envp.data());
        fprintf(stderr, "%s: %s\n", argp[0], strerror(errno));
        _exit(127);
    }
    // With the parent's write ends closed, collect can reach end of file once the program's own
    // copies are gone.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    write_input(in[1], input);
    close(in[1]);

    const long long deadline = monotonic_ms() + timeout_ms;
    collect(out[0], err[0], deadline, result);
    const long long left = deadline - monotonic_ms();
    // If 30000 ms were allowed and collect used 1200, 28800 remain here.
    result.status = wait_or_kill(pid, left > 0 ? static_cast<int>(left) : 0);
    return result;
}
