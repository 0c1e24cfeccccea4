#ifndef REGULAR_FILE_H
#define REGULAR_FILE_H

/* Opens a file that the programs read: only a regular file, opened so that
   the open cannot block (a FIFO without a writer) and the descriptor is not
   handed on to programs started later. */

#include <sys/stat.h>

/* A read-only descriptor of path, with its status in *status; -1 when it
   cannot be opened or is not a regular file (a FIFO, a device, a folder). */
int open_regular_file(const char* path, struct stat* status);

#endif
