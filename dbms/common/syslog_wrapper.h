#ifndef SYSLOG_WRAPPER_H
#define SYSLOG_WRAPPER_H

/* Operator messages to the system log, each copied to the trace at level 1
   behind the log's ident. */

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the system log under "HV[tag]:group:resource" (null names give "??")
   with the facility that HA_SLOGFACILITY names, LOG_LOCAL7 by default.
   Returns 1. */
int log_initialize(const char* resource, const char* group, const char* tag);

/* One message with printf conversions and "%m", at a syslog priority. */
void hvagent_syslog(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

/* The same with the arguments as a va_list. */
void hvagent_vsyslog(int priority, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

/* Closes the system log; returns 1. */
int log_shutdown(void);

/* The current ident and facility, for tests. */
const char* log_ident(void);
int log_facility(void);

#ifdef __cplusplus
}
#endif

#endif
