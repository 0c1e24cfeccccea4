#ifndef WRITE_ALL_H
#define WRITE_ALL_H

/* Writes a whole buffer to a descriptor, again after EINTR and after a
   short write; stops at the first other failure. Async-signal-safe, and
   one write(2) for anything that fits a pipe or a regular file. */

#include <stddef.h>

void write_all(int fd, const char* data, size_t len);

#endif
