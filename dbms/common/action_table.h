#ifndef ACTION_TABLE_H
#define ACTION_TABLE_H

/* The entries of the loaded action files, and the matching of errors and
   alert-log text against them. */

#include <vector>

#include "action_entry.h"
#include "boolean_t.h"
#include "db_types.h"
#include "parser_results.h"

class log_pattern_database;

class action_table {
public:
    std::vector<action_entry*> error_entries; /* every entry but SCAN_LOG, in load order */
    std::vector<action_entry*> log_entries;   /* SCAN_LOG entries, in load order */
    std::vector<int> matches;                 /* positions found by the last match */
    int no_list_id;
    int log_list_id;
    int error_list_id;
    int current_list_id;
    int cursor;
    int log_to_syslog;
    int print_to_stderr;
    /* The SCAN_LOG patterns in one database, once compile_log_patterns has
       run; match_log uses regex() for each entry without it. */
    log_pattern_database* log_patterns = nullptr;

    action_table();

    /* Loads one action file; returns the status of db_config_read. */
    int load_file(const char* path, boolean_t custom);
    int load_file(const char* path);
    void add_entries(parser_results_t* results, boolean_t custom);

    int match_error(error_type_t type, long number, db_state_t state);
    int match_error(error_type_t type, char* text, db_state_t state);
    int match_log(const char* text, db_state_t state);
    /* Compiles the SCAN_LOG entries loaded so far for match_log; the monitor
       calls it once, after loading its action files. */
    void compile_log_patterns();
    const action_entry* next();
    void clear();
    void reset();
    void print_table();
};

#endif
