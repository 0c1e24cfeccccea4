/*
 * Loads the Oracle settings of the monitored resource when the object is constructed, and lets
 * validate() decide afterwards whether they suffice for monitoring.
 */
#include "oracle_resource.h"

#include <syslog.h>

#include "syslog_wrapper.h"
#include "trace.h"
#include "utility.h"

namespace {

// What a member holds until its property is read; never written.
char empty_text[] = "";

} // namespace

oracle_resource::oracle_resource(const char* resource, const char* type, const char* group)
    : dbms_resource(resource, type, group),
      oracle_sid(empty_text),
      alert_log_file(empty_text),
      connect_string(empty_text)
{
    TRACE_ENTERING();
    // Read through a local that starts as empty text, so custom_action_file is never null here,
    // even when the property is missing.
    char* custom = empty_text;
    utility::string_property_value("ORACLE_SID", &oracle_sid);
    utility::string_property_value("CONNECT_STRING", &connect_string);
    utility::string_property_value("ALERT_LOG_FILE", &alert_log_file);
    utility::string_property_value("CUSTOM_ACTION_FILE", &custom);
    custom_action_file = custom;
}

oracle_resource::~oracle_resource() = default;

int oracle_resource::validate()
{
    TRACE_ENTERING();
    int result = 0;
    if (connect_string == nullptr || connect_string[0] == '\0') {
        hvagent_syslog(LOG_ERR, "Initialization error. CONNECT_STRING is NULL");
        result = 1;
    }
    // Runs also after a missing connect string, so one call covers both checks; either failure
    // gives 1.
    if (dbms_resource::validate() != 0)
        result = 1;
    return result;
}
