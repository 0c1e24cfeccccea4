#ifndef PARSER_RESULTS_H
#define PARSER_RESULTS_H

/* Reader of one action file: its entries and the errors found. */

#include <stdint.h>

#include "db_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry as the reader built it, keyword values already mapped. Its
   texts are NUL-terminated copies allocated with malloc (an empty value
   gives an empty string, an attribute not assigned leaves null); the reader
   never sets error_string. */
typedef struct parse_entry_t {
    int32_t error_count; /* invalid assignments in the entry */
    error_type_t error_type;
    char* error;
    char* error_string;
    db_state_t connection_state;
    db_state_t new_state;
    db_action_t action;
    char* message;
    char* exec;
} parse_entry_t;

typedef struct parse_error_t {
    int32_t line;
    const char* message;
    const char* line_text;  /* start of the line in the input, or null */
    const char* token_text; /* start of the token in the input, or null */
} parse_error_t;

/* At most this many errors are recorded per read. */
enum { PARSE_MAX_ERRORS = 25 };

typedef struct parser_results_t {
    char* input;             /* the whole file, NUL-terminated; the records point into it */
    parse_error_t* errors;   /* the process's error table, or null when nothing was reported */
    int32_t error_count;     /* records in errors, 0 to PARSE_MAX_ERRORS */
    int32_t entry_count;
    parse_entry_t** entries; /* in file order, null when none; an element is null for "{}" */
} parser_results_t;

/* Statuses of db_config_read. */
enum {
    CONFIG_OK = 0,
    CONFIG_READ_ERROR = 1,
    CONFIG_SYNTAX_ERROR = 2,
    CONFIG_CONTENT_ERROR = 3
};

/* Reads and parses the file at path. Sets *results to null, and on the
   statuses 0, 2 and 3 to new results for delete_parser_results. The error
   records stay valid until the next db_config_read of the process, their
   texts while the results exist. Returns CONFIG_OK, CONFIG_READ_ERROR (no
   path, the file cannot be opened or read, or memory runs out),
   CONFIG_SYNTAX_ERROR (entries only when the error came after the last
   complete entry) or CONFIG_CONTENT_ERROR (invalid values or more than
   PPP_MAX_ENTRIES entries; every entry is kept). */
int db_config_read(const char* path, parser_results_t** results);

/* Releases the input, the entry records, the entry array and the results.
   The texts of the delivered entries (error, error_string, message, exec)
   are handed to the caller and are not released here: the caller passes
   each to an owner that keeps it (an action entry takes over the error
   text) or frees it with free(). */
void delete_parser_results(parser_results_t* results);

/* Frees the texts of one delivered entry that no owner took over (error,
   error_string, message, exec) and sets them to null; a null entry is left
   alone. */
void free_parse_entry_texts(parse_entry_t* entry);

#ifdef __cplusplus
}
#endif

#endif
