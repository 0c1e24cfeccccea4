#include "log_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "syslog_wrapper.h"
#include "trace.h"

log_file::log_file(const char* path) : fd(-1), buffer(nullptr), capacity(0), increment(512), length(0)
{
    TRACE_ENTERING();
    if (path == nullptr)
        return;
    // Only text written after the monitor started is of interest. A log
    // that cannot be opened stays closed for the life of the process; so
    // does anything but a regular file, which has no end to read to.
    const int log = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (log < 0)
        return;
    struct stat st;
    if (fstat(log, &st) != 0 || !S_ISREG(st.st_mode) || lseek(log, 0, SEEK_END) == static_cast<off_t>(-1)) {
        (void)close(log);
        return;
    }
    fd = log;
}

log_file::~log_file() {}

const char* log_file::scan()
{
    TRACE_ENTERING();
    length = 0;
    if (fd == -1)
        return nullptr;

    if (capacity == 0) {
        char* first = static_cast<char*>(malloc(increment));
        if (first == nullptr) {
            hvagent_syslog(LOG_NOTICE, "Could not allocate buffer for DBMS log messages: %m");
            return nullptr;
        }
        buffer = first;
        capacity = increment;
    }

    // The first read asks for the whole buffer but the terminator; each
    // read that fills what it asked for grows the buffer by one increment
    // and reads that much more, so one scan takes in everything appended.
    size_t asked = capacity - 1;
    ssize_t got = read(fd, buffer + length, asked);
    while (got > 0) {
        length += static_cast<uint32_t>(got);
        if (static_cast<size_t>(got) < asked)
            break;
        char* larger = static_cast<char*>(realloc(buffer, capacity + increment));
        if (larger == nullptr) {
            hvagent_syslog(LOG_NOTICE, "Could not enlarge buffer for DBMS log messages: %m");
            break;
        }
        buffer = larger;
        capacity += increment;
        asked = increment;
        got = read(fd, buffer + length, asked);
    }
    // A failed read ends the scan like the end of the file: what was read
    // so far is the result.
    buffer[length] = '\0';
    return buffer;
}
