/*
 * Retries and resumes write(2) until the buffer is out, moving data and len by each partial count.
 */
#include "write_all.h"

#include <errno.h>
#include <unistd.h>

void write_all(int fd, const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
}
