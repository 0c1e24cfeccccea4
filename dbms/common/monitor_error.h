#ifndef MONITOR_ERROR_H
#define MONITOR_ERROR_H

#include "db_types.h"

/* The last error of a probe or of an alert-log scan. */
class monitor_error {
public:
    error_type_t type;
    long number;

    monitor_error();
    ~monitor_error();
    void set(error_type_t type, long number);
    void reset();
    const char* type_string();
};

#endif
