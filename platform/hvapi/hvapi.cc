#include "hvapi.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "hvapi_acts.h"
#include "hvapi_state.h"

namespace {

/* A value record handed out by hvapi_resource_get_extension. */
struct value_record {
    hvapi_extprop_value value;
    std::string text;
};

} // namespace

/* An open resource of the simulated framework: the state folder it was
   opened in and its names. The properties are read from its file afresh at
   every get. */
struct hvapi_resource {
    std::string dir;
    std::string resource;
    std::string group;
    std::map<std::string, std::unique_ptr<value_record>> records;
    hvapi_resource* next;
};

namespace {

/* Every open handle, so that a closed or foreign handle is refused instead
   of used. A plain pointer, so the list stays reachable until the end. */
hvapi_resource* open_handles = nullptr;

bool is_open_handle(hvapi_resource_handle handle)
{
    for (hvapi_resource* h = open_handles; h != nullptr; h = h->next)
        if (h == handle)
            return true;
    return false;
}

/* The injected code of a fault file, or an error reading it. */
int injected(const std::string& path)
{
    int code = 0;
    const int rc = hvsim::read_code_file(path, &code);
    return rc != HVAPI_OK ? rc : code;
}

/* A restart count as the framework keeps it: *counted false when it counts
   no restarts, and the property file then holds the value. */
int restart_count(hvapi_resource_handle handle, const char* name, bool* counted, int* count)
{
    *counted = false;
    hvsim::acts settings;
    const int rc = hvsim::read_acts(handle->dir, &settings);
    if (rc != HVAPI_OK || settings.restart_window == 0)
        return rc;
    *counted = true;
    return hvsim::count_restarts(handle->dir, settings.restart_window, name, handle->group, handle->resource, count);
}

/* Common part of both gets: the property of the given kind, or a code. */
int get_property(hvapi_resource_handle handle, const char* name, bool standard, hvsim::property* out)
{
    if (handle == nullptr || !is_open_handle(handle) || name == nullptr || *name == '\0')
        return HVAPI_ERR_INVAL;
    if (!hvsim::is_folder(handle->dir))
        return HVAPI_ERR_UNREACHABLE;

    int code = 0;
    bool taken = false;
    int rc = hvsim::take_code_file(hvsim::fault_file(handle->dir, "get-once"), &code, &taken);
    if (rc != HVAPI_OK)
        return rc;
    if (taken && code != HVAPI_OK)
        return code;
    if (hvsim::valid_name(name)) {
        code = injected(hvsim::property_fault_file(handle->dir, name));
        if (code != HVAPI_OK)
            return code;
    }

    rc = hvsim::find_resource(handle->dir, handle->resource.c_str(), handle->group.c_str());
    if (rc != HVAPI_OK)
        return rc;
    std::vector<std::string> lines;
    std::vector<hvsim::property> properties;
    rc = hvsim::read_properties(hvsim::resource_file(handle->dir, handle->group, handle->resource), &lines,
                                &properties);
    if (rc != HVAPI_OK)
        return rc;
    if (standard && hvsim::is_restart_count(name)) {
        bool counted = false;
        int count = 0;
        rc = restart_count(handle, name, &counted, &count);
        if (rc != HVAPI_OK)
            return rc;
        if (counted) {
            *out = hvsim::property();
            out->standard = true;
            out->name = name;
            out->type = HVAPI_PROP_INT;
            out->number = count;
            return HVAPI_OK;
        }
    }
    const hvsim::property* p = hvsim::find_property(properties, standard, name);
    if (p == nullptr)
        return HVAPI_ERR_PROP;
    *out = *p;
    return HVAPI_OK;
}

/* Appends "<time> pid=<pid> <call> rc=<rc>" to the event log: rc, or the
   code of a failed append. */
int record_event(const std::string& dir, const std::string& call, int rc)
{
    const std::string line =
        hvsim::time_stamp() + " pid=" + std::to_string(getpid()) + " " + call + " rc=" + std::to_string(rc);
    const int logged = hvsim::append_line(hvsim::events_file(dir), line);
    return logged != HVAPI_OK ? logged : rc;
}

/* hvapi_control up to its return: checks the request, carries it out as
   the folder asks and logs it. *end_caller tells whether the framework now
   stops the caller, as it stops a resource's monitor at a restart or a
   give-over. */
int control_request(const char* tag, const char* group, const char* resource, bool* end_caller)
{
    *end_caller = false;
    std::string dir;
    int rc = hvsim::state_dir(&dir);
    if (rc != HVAPI_OK)
        return rc;
    rc = injected(hvsim::fault_file(dir, "control"));
    if (rc == HVAPI_OK && (tag == nullptr || (strcmp(tag, "RESTART") != 0 && strcmp(tag, "RESOURCE_RESTART") != 0 &&
                                              strcmp(tag, "GIVEOVER") != 0)))
        rc = HVAPI_ERR_INVAL;
    if (rc == HVAPI_OK)
        rc = hvsim::find_resource(dir, resource, group);
    hvsim::acts settings;
    if (rc == HVAPI_OK)
        rc = hvsim::read_acts(dir, &settings);
    if (rc == HVAPI_OK)
        rc = hvsim::act_on_request(dir, settings, tag, group, resource);
    rc = record_event(dir,
                      "control tag=" + hvsim::quote(tag) + " group=" + hvsim::quote(group) +
                          " resource=" + hvsim::quote(resource),
                      rc);
    *end_caller = rc == HVAPI_OK && settings.end_caller;
    return rc;
}

} // namespace

extern "C" {

int hvapi_resource_open(const char* resource, const char* group, hvapi_resource_handle* handle)
{
    if (handle == nullptr)
        return HVAPI_ERR_INVAL;
    *handle = nullptr;
    std::string dir;
    int rc = hvsim::state_dir(&dir);
    if (rc != HVAPI_OK)
        return rc;
    rc = injected(hvsim::fault_file(dir, "open"));
    if (rc != HVAPI_OK)
        return rc;
    rc = hvsim::find_resource(dir, resource, group);
    if (rc != HVAPI_OK)
        return rc;

    hvapi_resource* h = new (std::nothrow) hvapi_resource;
    if (h == nullptr)
        return HVAPI_ERR_IO;
    h->dir = dir;
    h->resource = resource;
    h->group = group;
    h->next = open_handles;
    open_handles = h;
    *handle = h;
    return HVAPI_OK;
}

int hvapi_resource_get_extension(hvapi_resource_handle handle, const char* tag, const char* name,
                                 hvapi_extprop_value** value)
{
    if (value == nullptr || tag == nullptr || strcmp(tag, "Extension") != 0)
        return HVAPI_ERR_INVAL;
    hvsim::property p;
    const int rc = get_property(handle, name, false, &p);
    if (rc != HVAPI_OK)
        return rc;

    std::unique_ptr<value_record>& slot = handle->records[name];
    if (!slot)
        slot.reset(new (std::nothrow) value_record);
    if (!slot)
        return HVAPI_ERR_IO;
    value_record& record = *slot;
    record.text = p.text;
    record.value.type = p.type;
    if (p.type == HVAPI_PROP_STRING)
        record.value.value.string_value = &record.text[0];
    else if (p.type == HVAPI_PROP_INT)
        record.value.value.int_value = p.number;
    else
        record.value.value.boolean_value = p.number;
    *value = &record.value;
    return HVAPI_OK;
}

int hvapi_resource_get_standard(hvapi_resource_handle handle, const char* name, int* value)
{
    if (value == nullptr)
        return HVAPI_ERR_INVAL;
    hvsim::property p;
    const int rc = get_property(handle, name, true, &p);
    if (rc != HVAPI_OK)
        return rc;
    *value = p.number;
    return HVAPI_OK;
}

int hvapi_resource_close(hvapi_resource_handle handle)
{
    for (hvapi_resource** link = &open_handles; *link != nullptr; link = &(*link)->next) {
        if (*link == handle) {
            *link = handle->next;
            delete handle;
            return HVAPI_OK;
        }
    }
    return HVAPI_ERR_INVAL;
}

int hvapi_resource_setstatus(const char* resource, const char* group, hvapi_rsstatus status,
                             const char* message)
{
    std::string dir;
    int rc = hvsim::state_dir(&dir);
    if (rc != HVAPI_OK)
        return rc;
    rc = injected(hvsim::fault_file(dir, "setstatus"));
    if (rc == HVAPI_OK)
        rc = hvsim::find_resource(dir, resource, group);
    return record_event(dir,
                        "setstatus resource=" + hvsim::quote(resource) + " group=" + hvsim::quote(group) +
                            " status=" + std::to_string(status) + " message=" + hvsim::quote(message),
                        rc);
}

int hvapi_control(const char* tag, const char* group, const char* resource)
{
    bool end_caller = false;
    const int rc = control_request(tag, group, resource, &end_caller);
    if (end_caller && kill(getpid(), SIGTERM) != 0)
        hvsim::report("hvapi", std::string("cannot end the caller: ") + strerror(errno));
    return rc;
}

const char* hvapi_strerror(int code)
{
    switch (code) {
    case HVAPI_OK: return "success";
    case HVAPI_ERR_UNREACHABLE: return "cluster framework unreachable";
    case HVAPI_ERR_NORG: return "no such resource group";
    case HVAPI_ERR_NORS: return "no such resource";
    case HVAPI_ERR_INVAL: return "invalid argument";
    case HVAPI_ERR_BADFILE: return "malformed framework state";
    case HVAPI_ERR_IO: return "framework state cannot be read or written";
    case HVAPI_ERR_SEQID: return "resource handle is out of date";
    case HVAPI_ERR_PROP: return "no such property";
    default: return "unknown error";
    }
}

} // extern "C"
