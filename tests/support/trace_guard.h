#ifndef TEST_TRACE_GUARD_H
#define TEST_TRACE_GUARD_H

#include "trace.h"

/* Puts the trace back to its start-up state (level 0, no file, default
   size) when a test begins and when it ends. */
class trace_guard {
public:
    trace_guard() { restore(); }
    ~trace_guard() { restore(); }

    static void restore()
    {
        trace::close_trace_file();
        trace::trace_level = 0;
        trace::trace_file_size = 100000;
    }
};

#endif
