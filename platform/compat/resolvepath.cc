/* The host's resolvepath over realpath of glibc, which terminates its
   result and needs a buffer of PATH_MAX bytes. */

#include "resolvepath.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

int resolvepath(const char* path, char* buf, size_t bufsiz)
{
    char resolved[PATH_MAX];
    if (path == nullptr || buf == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (realpath(path, resolved) == nullptr)
        return -1;
    const size_t len = strlen(resolved);
    if (len > bufsiz || len > static_cast<size_t>(INT_MAX)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(buf, resolved, len);
    return static_cast<int>(len);
}
