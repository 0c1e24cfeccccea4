/*
 * Settles where the trace is written and at what size it rotates, completing a file name that ends
 * in a period with the resource name.
 */
#include "debug_logfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"

bool open_debug_logfile(const char* logfile, const char* resource)
{
    const size_t length = strlen(logfile);
    if (length == 0 || logfile[length - 1] != '.') {
        trace::open_trace_file(logfile);
        return true;
    }
    char name[256];
    const int needed = snprintf(name, sizeof name, "%s%s", logfile, resource != nullptr ? resource : "");
    // snprintf returns the untruncated length without the terminator, so 256 or more means a cut
    // name.
    if (needed < 0 || static_cast<size_t>(needed) >= sizeof name)
        return false;
    trace::open_trace_file(name);
    return true;
}

void read_debug_log_size()
{
    const char* size = getenv("DEBUG_LOG_SIZE");
    if (size == nullptr)
        return;
    const long bytes = strtol(size, nullptr, 10);
    if (bytes > 0)
        trace::trace_file_size = bytes;
}
