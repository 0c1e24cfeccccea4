#ifndef UTILITY_H
#define UTILITY_H

/* Access to the monitored resource's properties through the cluster
   resource API: one handle for the process, opened on demand. A caller's
   variable changes only when a value of the expected type was read. */

#include <string>

#include "boolean_t.h"
#include "hvapi.h"

class utility {
public:
    static hvapi_resource_handle resource_handle;
    static char* resource;
    static char* resource_group;

    static int open_resource(const char* resource, const char* group);
    static int close_resource();
    static int read_resource_property(const char* name, hvapi_extprop_value** value);
    static int read_resource_property(const char* name, int* value);

    static int string_property_value(const char* name, char** value);
    static int int_property_value(const char* name, int* value);
    static int long_property_value(const char* name, long* value);
    static int bool_property_value(const char* name, boolean_t* value);
    static int standard_int_property_value(const char* name, int* value);
    static int standard_long_property_value(const char* name, long* value);
};

/* The part of a connect string that may be shown: the text before its
   first "/" (the password follows it), or the whole string when it holds
   none; empty for null. */
std::string connect_user(const char* connect_string);

#endif
