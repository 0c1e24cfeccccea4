#ifndef ACTION_LEXER_H
#define ACTION_LEXER_H

/* What the generated parser needs of the lexer; no other caller uses it. */

#include "action_parser.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The token that ends the input; the parser takes any value <= 0 as the end. */
enum { PPP_END_TOKEN = -1 };

/* Reads the next token, sets PPP_yylval and returns the token. */
int PPP_lex(void);

/* Hands message to the error callback with the lexer's current location. */
void PPP_error(const char* message);

/* The table installed by PPP_set_callbacks; never null. */
const parser_callbacks_t* PPP_installed_callbacks(void);

#ifdef __cplusplus
}
#endif

#endif
