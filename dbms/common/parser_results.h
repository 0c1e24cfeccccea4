#ifndef PARSER_RESULTS_H
#define PARSER_RESULTS_H

/* Reader of one action file: its entries and the errors found. */

#include <stdint.h>

#include "db_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct parse_entry_t {
    int32_t error_count;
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
    char* input;
    parse_error_t* errors;
    int32_t error_count;
    int32_t entry_count;
    parse_entry_t** entries;
} parser_results_t;

/* Statuses of db_config_read. */
enum {
    CONFIG_OK = 0,
    CONFIG_READ_ERROR = 1,
    CONFIG_SYNTAX_ERROR = 2,
    CONFIG_CONTENT_ERROR = 3
};

int db_config_read(const char* path, parser_results_t** results);
void delete_parser_results(parser_results_t* results);

#ifdef __cplusplus
}
#endif

#endif
