/*
 * Makes the tables and entries that the action table tests work on.
 */
#include "table_keeper.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "regcmp.h"

namespace {

std::vector<action_table*>& kept()
{
    // The vector is itself never deleted, so no destructor at exit drops the pointers that keep
    // the tables reachable.
    static std::vector<action_table*>* tables = new std::vector<action_table*>;
    return *tables;
}

} // namespace

action_table& new_table()
{
    kept().push_back(new action_table);
    return *kept().back();
}

action_entry* make_entry(error_type_t type, const char* error, db_state_t state, db_action_t action,
                         const char* message, boolean_t custom)
{
    char* compiled = type == LOG_SCAN_ERROR ? regcmp(error) : strdup(error);
    return new action_entry(type, custom, action, state, DONT_CARE, compiled, error, message, "");
}
