#include "log_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "regular_file.h"
#include "syslog_wrapper.h"
#include "trace.h"

namespace {

bool same_file(const struct stat& status, dev_t device, ino_t inode)
{
    return status.st_dev == device && status.st_ino == inode;
}

} // namespace

log_file::log_file(const char* log_path)
    : fd(-1),
      buffer(nullptr),
      capacity(0),
      increment(512),
      length(0),
      path(nullptr),
      device(0),
      inode(0),
      absent(false)
{
    TRACE_ENTERING();
    if (log_path == nullptr || log_path[0] == '\0')
        return;
    path = strdup(log_path);
    if (path == nullptr)
        return;
    // Only text written after the monitor started is of interest.
    (void)open_log(true);
}

log_file::~log_file() {}

const char* log_file::scan()
{
    TRACE_ENTERING();
    length = 0;
    if (fd == -1) {
        // A log created after start-up is read from its start.
        if (path == nullptr || !open_log(false))
            return nullptr;
        trace::line(1, "Alert log ", path, " appeared: reading it from its start");
    }

    if (capacity == 0) {
        char* first = static_cast<char*>(malloc(increment));
        if (first == nullptr) {
            hvagent_syslog(LOG_NOTICE, "Could not allocate buffer for DBMS log messages: %m");
            return nullptr;
        }
        buffer = first;
        capacity = increment;
    }

    if (read_to_end())
        follow_path();
    buffer[length] = '\0';
    return buffer;
}

/* Opens the log at the path, at its end or at its start; false, noted once
   until it is found again, when the path names no regular file. */
bool log_file::open_log(bool at_end)
{
    struct stat status;
    const int log = open_regular_file(path, &status);
    if (log >= 0 && (!at_end || lseek(log, 0, SEEK_END) != static_cast<off_t>(-1))) {
        fd = log;
        device = status.st_dev;
        inode = status.st_ino;
        absent = false;
        return true;
    }
    if (log >= 0)
        (void)close(log);
    note_absent();
    return false;
}

void log_file::note_absent()
{
    if (!absent)
        trace::line(1, "Alert log ", path, " is missing or not a regular file: looking for it at each scan");
    absent = true;
}

/* Once the open file has been read to its end: goes on with the file now
   at the path when the log was moved away and created again, and from the
   start when it was truncated. A log truncated and then written past the
   old position before this look is taken for one that only grew. */
void log_file::follow_path()
{
    struct stat now;
    if (stat(path, &now) != 0 || !S_ISREG(now.st_mode)) {
        // Moved away and not created again yet: the open file may still
        // be written, so it is kept until a new one appears.
        note_absent();
        return;
    }
    absent = false;

    if (same_file(now, device, inode)) {
        const off_t position = lseek(fd, 0, SEEK_CUR);
        if (position == static_cast<off_t>(-1) || now.st_size >= position)
            return;
        if (lseek(fd, 0, SEEK_SET) == static_cast<off_t>(-1)) {
            trace::line(1, "Alert log ", path, " was truncated but cannot be read from its start: ", strerror(errno));
            return;
        }
        trace::line(1, "Alert log ", path, " was truncated: reading it from its start");
        (void)read_to_end();
        return;
    }

    struct stat status;
    const int next = open_regular_file(path, &status);
    if (next < 0)
        return;
    // What the old file got since it was read belongs before the new text,
    // with a line end between them; short of memory, the switch waits for
    // the next scan.
    if (same_file(status, device, inode) || !read_to_end() ||
        (length > 0 && buffer[length - 1] != '\n' && !make_room())) {
        (void)close(next);
        return;
    }
    if (length > 0 && buffer[length - 1] != '\n')
        buffer[length++] = '\n';
    switch_to(next, status);
    (void)read_to_end();
}

void log_file::switch_to(int next, const struct stat& status)
{
    trace::line(1, "Alert log ", path, " was replaced: reading the new file from its start");
    (void)close(fd);
    fd = next;
    device = status.st_dev;
    inode = status.st_ino;
}

/* Reads the open file to its end after the text of this scan, each read
   taking what fits in the buffer; false when the buffer could not grow,
   the rest being left for the next scan. A failed read ends like the end
   of the file: what was read so far is the result. */
bool log_file::read_to_end()
{
    for (;;) {
        if (!make_room())
            return false;
        const size_t room = capacity - 1 - length;
        const ssize_t got = read(fd, buffer + length, room);
        if (got <= 0)
            return true;
        length += static_cast<uint32_t>(got);
        if (static_cast<size_t>(got) < room)
            return true;
    }
}

/* At least one free byte besides the terminator, doubling the buffer when
   it is full. */
bool log_file::make_room()
{
    if (length + 1 < capacity)
        return true;
    const uint32_t larger = capacity <= UINT32_MAX / 2 ? capacity * 2 : UINT32_MAX;
    char* grown = larger > capacity ? static_cast<char*>(realloc(buffer, larger)) : nullptr;
    if (grown == nullptr) {
        if (larger == capacity)
            errno = ENOMEM;
        hvagent_syslog(LOG_NOTICE, "Could not enlarge buffer for DBMS log messages: %m");
        return false;
    }
    buffer = grown;
    capacity = larger;
    return true;
}
