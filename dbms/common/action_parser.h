#ifndef ACTION_PARSER_H
#define ACTION_PARSER_H

/* Lexer and LALR(1) parser of the action-file language. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Attribute codes. */
enum {
    ATTR_ERROR = 1,
    ATTR_ERROR_TYPE = 2,
    ATTR_CONNECTION_STATE = 3,
    ATTR_NEW_STATE = 4,
    ATTR_ACTION = 5,
    ATTR_EXEC = 7,
    ATTR_MESSAGE = 8
};

/* Value codes. */
enum {
    VAL_ANY_STATE = 1,
    VAL_DBMS_ERROR = 100,
    VAL_SCAN_LOG = 101,
    VAL_INTERNAL_ERROR = 102,
    VAL_TIMEOUT = 103,
    VAL_OTHER = 104,
    VAL_NONE = 200,
    VAL_STOP = 201,
    VAL_SWITCH = 202,
    VAL_RESTART = 203,
    VAL_EXEC = 204,
    VAL_CO = 301,
    VAL_DI = 302,
    VAL_ON = 303,
    VAL_WORD = 400
};

/* The maximum number of entries of one input. */
enum { PPP_MAX_ENTRIES = 1024 };

typedef struct token_value_t {
    int32_t value;    /* attribute code or value code */
    const char* text; /* value text in the input, not terminated; null when empty */
    int32_t len;
} token_value_t;

extern token_value_t PPP_yylval;

typedef struct parser_callbacks_t {
    void* (*error)(const char* token_text, int32_t line, const char* line_start, const char* message);
    void* (*done)(void* entry_list);
    void* (*append)(void* entry_list, void* entry);
    void* (*attribute)(void* entry, int32_t attribute, token_value_t* value);
} parser_callbacks_t;

char* PPP_set_input(char* text);
void PPP_set_callbacks(const parser_callbacks_t* callbacks);
int PPP_parse(void);
void PPP_get_current_location(int* line, char** line_start, char** token_start);
char* skip_white_space(char* p);

#ifdef __cplusplus
}
#endif

#endif
