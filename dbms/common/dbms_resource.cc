#include "dbms_resource.h"

#include <stdlib.h>
#include <strings.h>
#include <syslog.h>

#include "syslog_wrapper.h"
#include "trace.h"
#include "utility.h"

dbms_resource::dbms_resource(const char* resource, const char* type, const char* group)
    : probe_interval(60),
      custom_action_file(""),
      probe_timeout(90),
      retry_count(2),
      connect_cycle(10),
      monitor_delay(0),
      restart_type(0)
{
    TRACE_ENTERING();

    // The properties come from the resource that utility holds open; a
    // setting that cannot be read keeps its default.
    long timeout = probe_timeout;
    utility::long_property_value("PROBE_TIMEOUT", &timeout);
    probe_timeout = timeout;

    int cycle = connect_cycle;
    utility::int_property_value("CONNECT_CYCLE", &cycle);
    connect_cycle = cycle;

    long interval = probe_interval;
    utility::standard_long_property_value("Thorough_probe_interval", &interval);
    probe_interval = interval;

    int retries = retry_count;
    utility::standard_int_property_value("Retry_count", &retries);
    retry_count = retries;

    const char* delay = getenv("MONITOR_DELAY");
    if (delay != nullptr) {
        // Leading blanks and a sign, then digits up to the first other
        // character; no digits give 0.
        const long value = strtol(delay, nullptr, 10);
        monitor_delay = value < 0 ? 0 : value;
    }

    restart_type = 0;
    const char* kind = getenv("RESTART_TYPE");
    if (kind != nullptr) {
        if (strcasecmp(kind, "RESOURCE_RESTART") == 0)
            restart_type = 1;
        else if (strcasecmp(kind, "RESOURCE_GROUP_RESTART") != 0)
            trace::line(2, "RESTART_TYPE environment variable ", "contains invalid value: ", kind,
                        ". Using default value ", "RESOURCE_GROUP_RESTART");
    }
    trace::line(2, "RESTART_TYPE is set to: ", restart_type);
}

dbms_resource::~dbms_resource() {}

int dbms_resource::validate()
{
    TRACE_ENTERING();
    // Every wait for a probe response would end at once without reading it,
    // so the monitor would go on reporting a database it cannot see.
    if (probe_timeout < 0) {
        hvagent_syslog(LOG_ERR, "Initialization error. PROBE_TIMEOUT is negative");
        return 1;
    }
    // No probe could ever be answered in time: every one would restart a
    // healthy database.
    if (probe_timeout == 0) {
        hvagent_syslog(LOG_ERR, "Initialization error. PROBE_TIMEOUT is 0");
        return 1;
    }
    // Every online probe would turn into a disconnect.
    if (connect_cycle < 0) {
        hvagent_syslog(LOG_ERR, "Initialization error. CONNECT_CYCLE is negative");
        return 1;
    }
    return 0;
}
