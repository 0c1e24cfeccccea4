/*
 * Gathers the whole line in memory from the entries of /proc/self/fd, and only then opens the
 * output file and appends the line with a single write.
 */
#include "fd_listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

bool list_open_descriptors(const char* program)
{
    const char* path = getenv("FD_LISTING");
    if (path == nullptr || path[0] == '\0')
        return true;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        fprintf(stderr, "%s: /proc/self/fd: %s\n", program, strerror(errno));
        return false;
    }
    std::string line = program;
    const int own = dirfd(fds);
    while (const struct dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = atoi(entry->d_name);
        // The scan also meets the descriptor of its own directory stream: with 0 to 6 open and own
        // 5, this adds " 3 4 6".
        if (fd > 2 && fd != own)
            line += std::string(" ") + entry->d_name;
    }
    closedir(fds);
    line += '\n';

    // Opened after the scan, so this descriptor never lists itself; O_APPEND adds to the lines
    // already there.
    const int out = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const bool written = out >= 0 && write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!written)
        fprintf(stderr, "%s: %s: %s\n", program, path, strerror(errno));
    if (out >= 0)
        close(out);
    return written;
}
