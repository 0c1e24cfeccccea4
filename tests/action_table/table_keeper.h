#ifndef TEST_TABLE_KEEPER_H
#define TEST_TABLE_KEEPER_H

#include <string>

#include "action_table.h"

/* A new, empty table. Like the programs' tables it is never destroyed, so
   its entries stay reachable until the test program ends. */
action_table& new_table();

/* An entry as add_entries makes it; a LOG_SCAN_ERROR entry gets its
   pattern compiled. */
action_entry* make_entry(error_type_t type, const char* error, db_state_t state, db_action_t action,
                         const char* message = "", boolean_t custom = FALSE);

#endif
