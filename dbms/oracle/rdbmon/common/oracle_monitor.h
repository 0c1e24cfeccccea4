#ifndef ORACLE_MONITOR_H
#define ORACLE_MONITOR_H

/* The monitor object of an Oracle database resource. */

#include "dbms_monitor.h"
#include "oracle_resource.h"

class oracle_monitor : public dbms_monitor {
public:
    oracle_monitor(const char* resource_name, const char* resource_type, const char* group_name);
    ~oracle_monitor() override;

    long connect() override;
    long disconnect() override;
    long read_statistics() override;
    long database_transaction() override;
    void setup_child() override;

    oracle_resource* get_monitored_resource();
    /* 0 when the server's background process is taken to be alive, -99999
       when the sibling program printed nothing. */
    long dbalive();
};

#endif
