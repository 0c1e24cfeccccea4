/* Operator messages to the system log: the ident and facility that it is
   opened with, and the copy of each message in the trace. */

#include "syslog_wrapper.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "trace.h"

namespace {

struct facility_name {
    const char* name;
    int value;
};

const facility_name facility_names[] = {
    {"LOG_KERN", LOG_KERN},     {"LOG_USER", LOG_USER},     {"LOG_MAIL", LOG_MAIL},
    {"LOG_DAEMON", LOG_DAEMON}, {"LOG_AUTH", LOG_AUTH},     {"LOG_SYSLOG", LOG_SYSLOG},
    {"LOG_LPR", LOG_LPR},       {"LOG_NEWS", LOG_NEWS},     {"LOG_UUCP", LOG_UUCP},
    {"LOG_CRON", LOG_CRON},     {"LOG_LOCAL0", LOG_LOCAL0}, {"LOG_LOCAL1", LOG_LOCAL1},
    {"LOG_LOCAL2", LOG_LOCAL2}, {"LOG_LOCAL3", LOG_LOCAL3}, {"LOG_LOCAL4", LOG_LOCAL4},
    {"LOG_LOCAL5", LOG_LOCAL5}, {"LOG_LOCAL6", LOG_LOCAL6}, {"LOG_LOCAL7", LOG_LOCAL7},
    {nullptr, -1},
};

std::string saved_resource;
std::string saved_group;
int facility = -1;
// The system log keeps pointing at the ident, so it lives as long as the process.
char ident[1024];

// Compares the whole name, case included, up to the null entry. The result for an unknown name is
// -1 because 0 is taken: it is the value of LOG_KERN.
int log_facility_from_name(const char* name)
{
    for (const facility_name* f = facility_names; f->name != nullptr; ++f)
        if (strcmp(f->name, name) == 0)
            return f->value;
    return -1;
}

} // namespace

int log_initialize(const char* resource, const char* group, const char* tag)
{
    saved_resource = resource != nullptr ? resource : "??";
    saved_group = group != nullptr ? group : "??";
    facility = -1;
    const char* name = getenv("HA_SLOGFACILITY");
    if (name != nullptr)
        facility = log_facility_from_name(name);
    // An unset variable and an unknown name both arrive here as -1 and get the same default.
    if (facility == -1)
        facility = LOG_LOCAL7;
    snprintf(ident, sizeof ident, "HV[%s]:%s:%s", tag != nullptr ? tag : "??",
             saved_group.c_str(), saved_resource.c_str());
    openlog(ident, LOG_NOWAIT, facility);
    return 1;
}

void hvagent_syslog(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    hvagent_vsyslog(priority, format, args);
    va_end(args);
}

void hvagent_vsyslog(int priority, const char* format, va_list args)
{
    const int saved_errno = errno; // "%m" in either copy names the caller's error
    // vsyslog() uses up args, so the trace text needs its own copy, ended on both ways out.
    va_list trace_args;
    va_copy(trace_args, args);
    vsyslog(priority, format, args);

    if (trace::trace_level < 1) {
        va_end(trace_args);
        return;
    }
    char copy[1024];
    int n = snprintf(copy, sizeof copy, "%s: ", ident);
    if (n < 0)
        n = 0;
    // n is the length that the prefix wanted, not what was stored: an ident of 1023 bytes gives
    // 1025. Without this test the remaining size would wrap round to a huge value and vsnprintf()
    // would write past copy.
    if (static_cast<size_t>(n) < sizeof copy) {
        // vsyslog() and snprintf() may have changed errno since it was saved.
        errno = saved_errno;
        vsnprintf(copy + n, sizeof copy - static_cast<size_t>(n), format, trace_args);
    }
    va_end(trace_args);
    trace::trace_message(copy, 1);
    errno = saved_errno;
}

int log_shutdown(void)
{
    closelog();
    return 1;
}

// Points into the static buffer: empty before log_initialize(), and overwritten by each later call
// of it.
const char* log_ident(void)
{
    return ident;
}

int log_facility(void)
{
    return facility;
}
