/*
 * Keeps one error as a type and number pair that set() and reset() change together, and leaves its
 * wording to error_type_string().
 */
#include "monitor_error.h"

#include "trace.h"

monitor_error::monitor_error() : type(NO_ERROR), number(0) {}

monitor_error::~monitor_error() {}

void monitor_error::set(error_type_t new_type, long new_number)
{
    TRACE_ENTERING();
    type = new_type;
    number = new_number;
}

void monitor_error::reset()
{
    TRACE_ENTERING();
    type = NO_ERROR;
    number = 0;
}

const char* monitor_error::type_string()
{
    TRACE_ENTERING();
    return error_type_string(type);
}
