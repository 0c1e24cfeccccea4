#ifndef ACTION_ENTRY_H
#define ACTION_ENTRY_H

/* One entry of an action file. */

#include <ostream>

#include "boolean_t.h"
#include "db_types.h"

class action_entry {
public:
    char* error;        /* ERROR text, or for a SCAN_LOG entry its compiled pattern */
    char* error_string; /* ERROR text (a SCAN_LOG entry's pattern source) */
    long error_number;  /* number the ERROR text begins with (atol rule) */
    char* message;
    char* exec;
    boolean_t custom;
    db_action_t action;
    error_type_t error_type;
    db_state_t connection_state;
    db_state_t new_state;

    /* Takes over error (a copy of "" when null); copies the other texts. */
    action_entry(error_type_t error_type, boolean_t custom, db_action_t action,
                 db_state_t connection_state, db_state_t new_state, char* error,
                 const char* error_string, const char* message, const char* exec);
    virtual ~action_entry();
};

std::ostream& operator<<(std::ostream& out, const action_entry& entry);

#endif
