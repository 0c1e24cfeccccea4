#ifndef DB_TYPES_H
#define DB_TYPES_H

/* Error kinds, connection states and actions shared by the action files,
   the monitor core and the database operations. */

#include <stdint.h>

enum error_type_t : int32_t {
    NO_ERROR = 0,
    DBMS_ERROR = 1,
    TIMEOUT_ERROR = 2,
    INTERNAL_ERROR = 3,
    LOG_SCAN_ERROR = 4,
    OTHER_ERROR = 5
};

enum db_state_t : int32_t {
    DONT_CARE = 0,
    CONNECT = 1,
    ONLINE = 2,
    DISCONNECT = 3
};

enum db_action_t : int32_t {
    NONE = 0,
    SWITCH = 1,
    RESTART = 2,
    STOP = 3,
    EXEC = 4
};

/* Numbers of internal errors: talking to the probe child failed and it is
   gone (or the wait failed), or a pipe failed while it still ran. */
const long INTERNAL_ERROR_CHILD_DIED = 101;
const long INTERNAL_ERROR_CHILD_PIPE = 102;

/* Display strings; values outside the enumerations give "UNKNOWN" (types and
   actions) or "OTHER" (states). The strings live as long as the program. */
const char* error_type_string(int type);
const char* db_state_string(int state);
const char* db_action_string(int action);

#endif
