#ifndef DBMS_RESOURCE_H
#define DBMS_RESOURCE_H

/* The settings by which the monitor watches one database resource. */

#include <stdint.h>

class dbms_resource {
public:
    int64_t probe_interval;         /* seconds, Thorough_probe_interval */
    const char* custom_action_file; /* CUSTOM_ACTION_FILE, set by the derived class */
    int64_t probe_timeout;          /* seconds, PROBE_TIMEOUT */
    int32_t retry_count;            /* Retry_count */
    int32_t connect_cycle;          /* CONNECT_CYCLE */
    int64_t monitor_delay;          /* seconds, MONITOR_DELAY */
    int32_t restart_type;           /* 1 resource restart, 0 resource group restart */

    dbms_resource(const char* resource, const char* type, const char* group);
    virtual ~dbms_resource();
    /* 0 when the settings allow monitoring. */
    virtual int validate();
};

#endif
