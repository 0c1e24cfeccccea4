/*
 * Scans the alert log, giving null alike for no log, no text or zero length.
 */
#include "dbms_monitor.h"

#include "trace.h"

const char* dbms_monitor::read_log_file()
{
    TRACE_ENTERING();
    if (alert_log == nullptr)
        return nullptr;
    const char* text = alert_log->scan();
    if (text == nullptr || alert_log->length == 0)
        return nullptr;
    return text;
}
