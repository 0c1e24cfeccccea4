/*
 * Gives the benchmark programs scratch files, timed child processes and a raw reading baseline. A
 * bench_folder creates its directory when constructed, fills it through write and deletes the tree
 * when destroyed, so paths it returned are dead after that. The two free functions share no state
 * with it; failed system calls they check print a message and abort, leaving callers no error to
 * handle.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

bench_folder::bench_folder(const char* prefix)
{
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so dir must be writable and holds the real name only
    // afterwards.
    if (mkdtemp(&dir[0]) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    folder = dir;
}

namespace {

// A nonzero result from remove would end the nftw walk early.
int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

} // namespace

// FTW_DEPTH visits contents before their directory, which must be empty to be removed; FTW_PHYS
// keeps the walk from following symbolic links out of the folder.
bench_folder::~bench_folder()
{
    // Everything in it goes, including what programs wrote there.
    nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string bench_folder::write(const std::string& name, const std::string& content)
{
    std::string file = folder + "/" + name;
    FILE* out = fopen(file.c_str(), "w");
    if (out == nullptr) {
        perror(file.c_str());
        abort();
    }
    const bool written = fwrite(content.data(), 1, content.size(), out) == content.size();
    // Buffered bytes may fail to reach the file only at fclose, so its result counts too.
    if (fclose(out) != 0 || !written) {
        perror(file.c_str());
        abort();
    }
    return file;
}

double run_seconds(std::vector<std::string> args, int max_status)
{
    // These pointers refer into args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself, hence strerror rather than perror.
    if (error != 0) {
        fprintf(stderr, "%s: %s\n", argv[0], strerror(error));
        abort();
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        perror("waitpid");
        abort();
    }
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > max_status) {
        fprintf(stderr, "%s exited with %d\n", argv[0], status);
        abort();
    }
    return std::chrono::duration<double>(end - start).count();
}

long count_lines(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror(path);
        abort();
    }
    char block[64 << 10];
    long lines = 0;
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got < 0) {
            perror(path);
            abort();
        }
        if (got == 0)
            break;
        const char* end = block + got;
        // Stepping past each newline found lets the search go on: "a\n\nb" counts 2, the
        // unterminated "b" adding none.
        for (const char* p = block; (p = static_cast<const char*>(memchr(p, '\n', end - p))) != nullptr; p++)
            lines++;
    }
    close(fd);
    return lines;
}
