/* Grammar of the action-file language.
 *
 * The callbacks run as the rules are reduced: append as soon as "}" is
 * read, an assignment at its ";" or, without one, once the token after the
 * value has been read, and done once the token after the last entry has
 * been read and is not "{". There is no error recovery: the first token
 * that the grammar refuses ends the parse. */

%code requires {
#include "action_parser.h"
}

%code {
#include <stddef.h>

#include "action_lexer.h"

/* The state and value stacks start at 600 entries and double when full;
   the bound only keeps the size arithmetic in range, memory runs out
   first. Every list is left-recursive, so a parse needs only a few. */
#define YYINITDEPTH 600
#define YYMAXDEPTH (600L << 20)

/* The lexer leaves the token value in PPP_yylval. */
static int read_token(PPP_STYPE* value)
{
    int token = PPP_lex();
    value->token = PPP_yylval;
    return token;
}
#undef yylex
#define yylex read_token

/* The installed table; a null callback is skipped and counts as null. */
static const parser_callbacks_t* callbacks(void)
{
    return PPP_installed_callbacks();
}
}

%define api.prefix {PPP_}
%define api.pure full
%define api.token.prefix {TOKEN_}
%expect 0

%union {
    token_value_t token;
    void* node;
}

%token OPEN_BRACE CLOSE_BRACE EQUALS SEMICOLON INVALID
%token <token> ATTRIBUTE VALUE
%type <node> entry_list assignments

%%

file
    : entry_list
        {
            if (callbacks()->done)
                callbacks()->done($1);
        }
    ;

entry_list
    : %empty
        { $$ = NULL; }
    | entry_list OPEN_BRACE assignments CLOSE_BRACE
        { $$ = callbacks()->append ? callbacks()->append($1, $3) : NULL; }
    ;

assignments
    : %empty
        { $$ = NULL; }
    | assignments ATTRIBUTE EQUALS VALUE SEMICOLON
        { $$ = callbacks()->attribute ? callbacks()->attribute($1, $2.value, &$4) : NULL; }
    | assignments ATTRIBUTE EQUALS VALUE
        { $$ = callbacks()->attribute ? callbacks()->attribute($1, $2.value, &$4) : NULL; }
    ;

%%
