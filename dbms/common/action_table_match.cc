/*
 * Matches an error or a piece of log text against the loaded entries and hands out the hits one at
 * a time. Each match function empties matches, selects its list through current_list_id and stores
 * positions in that list rather than pointers; next() turns the position at cursor back into an
 * entry. A new match therefore discards the previous result, and the list must keep its order
 * until the hits have been read.
 */
#include <string.h>

#include <iostream>

#include "action_table.h"
#include "log_pattern_database.h"
#include "regcmp.h"

namespace {

// An entry applies in a state when either of them is DONT_CARE or they are equal.
bool applies_in(const action_entry* entry, db_state_t state)
{
    return state == DONT_CARE || entry->connection_state == DONT_CARE || entry->connection_state == state;
}

} // namespace

int action_table::match_error(error_type_t type, long number, db_state_t state)
{
    clear();
    current_list_id = error_list_id;
    const size_t count = error_entries.size();
    for (size_t i = 0; i < count; i++) {
        const action_entry* entry = error_entries[i];
        if (applies_in(entry, state) && entry->error_type == type && entry->error_number == number) {
            matches.push_back(static_cast<int>(i));
            // An EXEC entry lets the search go on, while the first hit with another action ends
            // it: hits EXEC, EXEC, STOP, EXEC at positions 0 to 3 store 0, 1, 2 and return 3.
            if (entry->action != EXEC)
                break;
        }
    }
    return static_cast<int>(matches.size());
}

int action_table::match_error(error_type_t type, char* text, db_state_t state)
{
    clear();
    current_list_id = error_list_id;
    // Tested after clear(), so a null text also leaves no earlier hits for next() to return.
    if (text == nullptr)
        return 0;
    const size_t count = error_entries.size();
    for (size_t i = 0; i < count; i++) {
        const action_entry* entry = error_entries[i];
        if (applies_in(entry, state) && entry->error_type == type && strcmp(entry->error, text) == 0) {
            matches.push_back(static_cast<int>(i));
            if (entry->action != EXEC)
                break;
        }
    }
    return static_cast<int>(matches.size());
}

int action_table::match_log(const char* text, db_state_t state)
{
    clear();
    current_list_id = log_list_id;
    if (text == nullptr)
        return 0;
    const bool scanned = log_patterns != nullptr && log_patterns->scan(text);
    const size_t count = log_entries.size();
    for (size_t i = 0; i < count; i++) {
        const action_entry* entry = log_entries[i];
        if (!applies_in(entry, state) || entry->error == nullptr)
            continue;
        // The database is asked by position in log_entries, the list it was built from; regex()
        // decides when there was no successful scan or the database does not answer for this
        // entry.
        const bool found = scanned && log_patterns->answers(i) ? log_patterns->matched(i)
                                                                 : regex(entry->error, text) != nullptr;
        // No action ends this loop, so every applicable hit is kept.
        if (found)
            matches.push_back(static_cast<int>(i));
    }
    return static_cast<int>(matches.size());
}

void action_table::compile_log_patterns()
{
    delete log_patterns;
    log_patterns = new log_pattern_database(log_entries);
}

const action_entry* action_table::next()
{
    // At the end the cursor stays put, so further calls keep returning null until reset() or a new
    // match.
    if (cursor < 0 || static_cast<size_t>(cursor) >= matches.size())
        return nullptr;
    const int position = matches[static_cast<size_t>(cursor)];
    const std::vector<action_entry*>* list = nullptr;
    if (current_list_id == error_list_id)
        list = &error_entries;
    else if (current_list_id == log_list_id)
        list = &log_entries;
    if (list == nullptr || position < 0 || static_cast<size_t>(position) >= list->size())
        return nullptr;
    cursor++;
    return (*list)[static_cast<size_t>(position)];
}

void action_table::clear()
{
    matches.clear();
    reset();
}

// Rewinds without dropping the hits, so the same result can be read again.
void action_table::reset()
{
    cursor = 0;
}

void action_table::print_table()
{
    for (const action_entry* entry : error_entries) {
        std::cout << "--------------------------------------------" << std::endl
                  << "Error_type: " << static_cast<int>(entry->error_type) << std::endl
                  << " Error: " << entry->error << std::endl
                  << " Error string: " << entry->error_string << std::endl
                  << (entry->custom ? "CUSTOM" : "DEFAULT") << std::endl
                  << " Action: " << static_cast<int>(entry->action) << std::endl
                  << " Connect: " << static_cast<int>(entry->connection_state) << std::endl
                  << " New_state: " << static_cast<int>(entry->new_state) << std::endl
                  << " Message: " << entry->message << std::endl;
    }
}
