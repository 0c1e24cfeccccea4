#ifndef ORACLE_RESOURCE_H
#define ORACLE_RESOURCE_H

/* The monitored database resource: the base settings plus the instance
   name, the connect string and the alert log path. */

#include "dbms_resource.h"

class oracle_resource : public dbms_resource {
public:
    char* oracle_sid;
    char* alert_log_file;
    char* connect_string; /* user/password[@service]; the password is never shown */

    oracle_resource(const char* resource, const char* type, const char* group);
    ~oracle_resource() override;
    int validate() override;
};

#endif
