/*
 * Maps error kinds, states and actions to names by using the value as a table index, so each table
 * must follow its enumeration's order.
 */
#include "db_types.h"

const char* error_type_string(int type)
{
    static const char* const names[] = {"NO_ERROR",       "DBMS_ERROR",     "TIMEOUT_ERROR",
                                        "INTERNAL_ERROR", "LOG_SCAN_ERROR", "OTHER_ERROR"};
    // OTHER_ERROR is the last index, 5; a later enumerator needs a table entry and a new bound.
    if (type < 0 || type > OTHER_ERROR)
        return "UNKNOWN";
    return names[type];
}

const char* db_state_string(int state)
{
    static const char* const names[] = {"DONT_CARE", "CONNECT", "ONLINE", "DISCONNECT"};
    if (state < 0 || state > DISCONNECT)
        return "OTHER";
    return names[state];
}

const char* db_action_string(int action)
{
    static const char* const names[] = {"NONE", "SWITCH", "RESTART", "STOP", "EXEC"};
    if (action < 0 || action > EXEC)
        return "UNKNOWN";
    return names[action];
}
