#include "regular_file.h"

#include <fcntl.h>
#include <unistd.h>

int open_regular_file(const char* path, struct stat* status)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, status) != 0 || !S_ISREG(status->st_mode)) {
        // Read-only: a failed close leaves nothing to undo.
        (void)close(fd);
        return -1;
    }
    return fd;
}
