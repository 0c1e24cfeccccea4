#ifndef TEST_RELEASE_ENTRIES_H
#define TEST_RELEASE_ENTRIES_H

/* The programs never free their action tables. A fuzzer or benchmark that
   loads one table after another releases the entries, with their texts,
   and empties the lists. Header only: it needs the action table, which the
   test support library does not link. */

#include <stdlib.h>

#include <vector>

#include "action_table.h"

inline void release_entries(action_table& table)
{
    for (std::vector<action_entry*>* list : {&table.error_entries, &table.log_entries}) {
        for (action_entry* e : *list) {
            free(e->error);
            free(e->error_string);
            free(e->message);
            free(e->exec);
            delete e;
        }
        list->clear();
    }
}

#endif
