#ifndef HVAPI_H
#define HVAPI_H

/* The cluster framework's resource API, as the programs use it. This
   build's library is backed by the simulated framework of this folder. */

#include "boolean_t.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of an open resource. */
typedef struct hvapi_resource* hvapi_resource_handle;

/* Type codes of extension property values. */
enum {
    HVAPI_PROP_STRING = 0,
    HVAPI_PROP_INT = 1,
    HVAPI_PROP_BOOLEAN = 2
};

typedef struct hvapi_extprop_value {
    int type; /* HVAPI_PROP_STRING, HVAPI_PROP_INT or HVAPI_PROP_BOOLEAN */
    union {
        char* string_value;
        int int_value;
        boolean_t boolean_value;
    } value;
} hvapi_extprop_value;

/* Resource status. */
typedef int hvapi_rsstatus;
enum {
    HVAPI_RS_ONLINE = 0,
    HVAPI_RS_FAULTED = 2,
    HVAPI_RS_UNKNOWN = 4
};

/* Result codes. The callers tell apart 0, HVAPI_ERR_SEQID and
   HVAPI_ERR_PROP; every other nonzero code is an error. Injected faults may
   return any code. */
enum {
    HVAPI_OK = 0,
    HVAPI_ERR_UNREACHABLE = 1, /* no framework: HVAPI_STATE_DIR unset or not a folder */
    HVAPI_ERR_NORG = 2,        /* no such resource group */
    HVAPI_ERR_NORS = 3,        /* no such resource in the group */
    HVAPI_ERR_INVAL = 4,       /* invalid argument (null, unsafe name, unknown tag or handle) */
    HVAPI_ERR_BADFILE = 5,     /* a state file is malformed (reported on standard error) */
    HVAPI_ERR_IO = 6,          /* a state file cannot be read or written (reported on standard error) */
    HVAPI_ERR_SEQID = 7,       /* the open handle is out of date */
    HVAPI_ERR_PROP = 15        /* no such property */
};

int hvapi_resource_open(const char* resource, const char* group, hvapi_resource_handle* handle);

/* tag "Extension": reads the extension property name; on 0 *value points at
   a record that the library owns and the caller never frees. It stays valid
   until the next read of the same property through the handle or its close. */
int hvapi_resource_get_extension(hvapi_resource_handle handle, const char* tag, const char* name,
                                 hvapi_extprop_value** value);
/* Reads the standard property name into *value. */
int hvapi_resource_get_standard(hvapi_resource_handle handle, const char* name, int* value);

int hvapi_resource_close(hvapi_resource_handle handle);
int hvapi_resource_setstatus(const char* resource, const char* group, hvapi_rsstatus status,
                             const char* message);
/* tag: "RESTART", "RESOURCE_RESTART" or "GIVEOVER". */
int hvapi_control(const char* tag, const char* group, const char* resource);
/* A text for any code, unknown codes included; never null. */
const char* hvapi_strerror(int code);

#ifdef __cplusplus
}

/* The two forms of hvapi_resource_get. */
inline int hvapi_resource_get(hvapi_resource_handle handle, const char* tag, const char* name,
                              hvapi_extprop_value** value)
{
    return hvapi_resource_get_extension(handle, tag, name, value);
}
inline int hvapi_resource_get(hvapi_resource_handle handle, const char* name, int* value)
{
    return hvapi_resource_get_standard(handle, name, value);
}
#endif

#endif
