/*
 * Reads the settings of a cluster resource through one handle shared by the whole process and
 * hands them out as plain C values. The typed readers go through typed_value() or read_standard(),
 * which open the handle on demand with the stored names and pass on only what was delivered. When
 * the API answers HVAPI_ERR_SEQID, the handle is closed and that read ends with 0 and no value, so
 * the next read opens a new one. A nonzero result means that the open or the fetch failed; 0 alone
 * does not promise a value.
 */
#include "utility.h"

#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <string>

#include "syslog_wrapper.h"
#include "trace.h"

// Null stands for "not open". open_on_demand() decides by this alone, so a failed open and a close
// both have to reset it.
hvapi_resource_handle utility::resource_handle = nullptr;
char* utility::resource = nullptr;
char* utility::resource_group = nullptr;

namespace {

/* Replaces a stored name by a copy of name; a null name keeps it. The copy
   is made before the old one is freed, so name may be the stored one. */
void store_name(char** stored, const char* name)
{
    if (name == nullptr)
        return;
    // When strdup fails, the old name stays in use.
    char* copy = strdup(name);
    if (copy == nullptr)
        return;
    free(*stored);
    *stored = copy;
}

/* Opens the resource with the stored names when no handle is open: 0, or
   the failed open's code. */
int open_on_demand()
{
    if (utility::resource_handle != nullptr)
        return 0;
    // Null arguments keep the stored names, so this open uses the names of the last
    // open_resource() call.
    const int rc = utility::open_resource(nullptr, nullptr);
    if (rc != 0)
        trace::line(2, "Could not open resource");
    return rc;
}

/* The standard reader; *delivered tells whether *value was set, which the
   result alone does not (an out-of-date handle yields 0 and no number). */
int read_standard(const char* name, int* value, bool* delivered)
{
    TRACE_ENTERING();
    *delivered = false;
    trace::line(2, "Reading standard property value for ", name);
    const int opened = open_on_demand();
    if (opened != 0) {
        *value = 0;
        return opened;
    }
    const int rc = hvapi_resource_get(utility::resource_handle, name, value);
    if (rc == 0) {
        *delivered = true;
        return 0;
    }
    if (rc == HVAPI_ERR_SEQID) {
        // There is no retry here: this read delivers nothing, and the closed handle makes the next
        // read open the resource again.
        utility::close_resource();
        trace::line(2, "Received HVAPI_ERR_SEQID");
        return 0;
    }
    hvagent_syslog(LOG_NOTICE, "hvapi_resource_get error (%d) when reading system property %s", rc, name);
    return rc;
}

/* The extension value of name when it has the type wanted, else null. */
int typed_value(const char* name, int type, hvapi_extprop_value** value)
{
    *value = nullptr;
    hvapi_extprop_value* read = nullptr;
    const int rc = utility::read_resource_property(name, &read);
    if (rc != 0)
        return rc;
    // A value of another type counts as a missing one: the result is 0 with a null value, and the
    // caller's variable keeps its default.
    if (read != nullptr && read->type == type)
        *value = read;
    return 0;
}

} // namespace

// Names that are not null replace the stored ones before the open: a call with ("a", nullptr)
// changes the resource and keeps the earlier group. They stay stored even when the open fails, so
// later opens on demand use them too.
int utility::open_resource(const char* new_resource, const char* group)
{
    TRACE_ENTERING();
    store_name(&resource, new_resource);
    store_name(&resource_group, group);
    trace::line(2, "opening resource : ", resource, " : ", resource_group);
    const int rc = hvapi_resource_open(resource, resource_group, &resource_handle);
    if (rc == 0)
        return 0;
    // Makes the next read try the open again instead of using whatever the failed call left in the
    // handle.
    resource_handle = nullptr;
    hvagent_syslog(LOG_NOTICE, "hvapi_resource_open error (%d)", rc);
    trace::line(2, "Failed to open resource : Error :", rc, " Resource : ", resource, " Group: ", resource_group);
    return rc;
}

int utility::close_resource()
{
    TRACE_ENTERING();
    if (resource_handle != nullptr) {
        hvapi_resource_close(resource_handle);
        resource_handle = nullptr;
    }
    return 0;
}

// Fetches an extension property and sets *value to null on each path that delivers nothing.
// HVAPI_ERR_PROP is no failure: it gives 0 and only a trace line, so a property the resource lacks
// leaves the defaults in force.
int utility::read_resource_property(const char* name, hvapi_extprop_value** value)
{
    TRACE_ENTERING();
    trace::line(2, "Reading property value for ", name);
    const int opened = open_on_demand();
    if (opened != 0) {
        *value = nullptr;
        return opened;
    }
    const int rc = hvapi_resource_get(resource_handle, "Extension", name, value);
    if (rc == 0)
        return 0;
    if (rc == HVAPI_ERR_SEQID) {
        close_resource();
        trace::line(2, "Received HVAPI_ERR_SEQID");
        *value = nullptr;
        return 0;
    }
    if (rc == HVAPI_ERR_PROP) {
        trace::line(2, "Received HVAPI_ERR_PROP for property ", name);
        *value = nullptr;
        return 0;
    }
    hvagent_syslog(LOG_NOTICE, "hvapi_resource_get error (%d) when reading extension property %s", rc, name);
    *value = nullptr;
    return rc;
}

// Drops the delivered flag, so a caller cannot tell from the result 0 whether a number arrived;
// after a failed open *value is 0.
int utility::read_resource_property(const char* name, int* value)
{
    bool delivered = false;
    return read_standard(name, value, &delivered);
}

int utility::string_property_value(const char* name, char** value)
{
    TRACE_ENTERING();
    hvapi_extprop_value* read = nullptr;
    const int rc = typed_value(name, HVAPI_PROP_STRING, &read);
    if (rc != 0 || read == nullptr || read->value.string_value == nullptr)
        return rc;
    char* copy = strdup(read->value.string_value);
    if (copy == nullptr)
        return 0;
    // The previous value is not freed: the callers' defaults are constant texts.
    *value = copy;
    if (name != nullptr && strcmp(name, "CONNECT_STRING") == 0) {
        // Only the user name: the password never reaches the trace.
        trace::line(2, "Setting ", name, " to ", connect_user(copy));
    } else {
        trace::line(2, "Setting ", name, " to ", copy);
    }
    return 0;
}

int utility::int_property_value(const char* name, int* value)
{
    TRACE_ENTERING();
    hvapi_extprop_value* read = nullptr;
    const int rc = typed_value(name, HVAPI_PROP_INT, &read);
    if (rc != 0 || read == nullptr)
        return rc;
    *value = read->value.int_value;
    trace::line(2, "Setting ", name, " to ", *value);
    return 0;
}

// Asks for the same HVAPI_PROP_INT type as int_property_value() and widens the number, so its
// range is that of int.
int utility::long_property_value(const char* name, long* value)
{
    TRACE_ENTERING();
    hvapi_extprop_value* read = nullptr;
    const int rc = typed_value(name, HVAPI_PROP_INT, &read);
    if (rc != 0 || read == nullptr)
        return rc;
    *value = static_cast<long>(read->value.int_value);
    trace::line(2, "Setting ", name, " to ", *value);
    return 0;
}

int utility::bool_property_value(const char* name, boolean_t* value)
{
    TRACE_ENTERING();
    hvapi_extprop_value* read = nullptr;
    const int rc = typed_value(name, HVAPI_PROP_BOOLEAN, &read);
    if (rc != 0 || read == nullptr)
        return rc;
    *value = read->value.boolean_value;
    trace::line(2, "Setting ", name, " to ", static_cast<int>(*value));
    return 0;
}

int utility::standard_int_property_value(const char* name, int* value)
{
    TRACE_ENTERING();
    // The number goes to a local first, because read_standard() writes 0 to its target when the
    // open fails, which would wipe out the caller's default.
    int number = 0;
    bool delivered = false;
    const int rc = read_standard(name, &number, &delivered);
    if (rc != 0 || !delivered)
        return rc;
    *value = number;
    trace::line(2, "Setting standard ", name, " to ", *value);
    return 0;
}

int utility::standard_long_property_value(const char* name, long* value)
{
    TRACE_ENTERING();
    int number = 0;
    bool delivered = false;
    const int rc = read_standard(name, &number, &delivered);
    if (rc != 0 || !delivered)
        return rc;
    *value = static_cast<long>(number);
    trace::line(2, "Setting standard ", name, " to ", *value);
    return 0;
}

std::string connect_user(const char* connect_string)
{
    if (connect_string == nullptr)
        return std::string();
    // "app/secret@db" gives "app": strcspn counts the 3 characters before the slash. A string that
    // starts with "/" gives an empty name.
    return std::string(connect_string, strcspn(connect_string, "/"));
}
