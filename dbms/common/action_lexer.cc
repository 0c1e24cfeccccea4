/* Lexer of the action-file language: white space and comments, the tokens
   and their values, the entry limit, and the reports through the installed
   error callback. All state belongs to the process: one input at a time. */

#include "action_lexer.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "action_grammar.hh"

token_value_t PPP_yylval;

namespace {

struct keyword_t {
    const char* word;
    int32_t code;
};

const keyword_t attribute_keywords[] = {
    {"error", ATTR_ERROR},
    {"error_type", ATTR_ERROR_TYPE},
    {"connection_state", ATTR_CONNECTION_STATE},
    {"new_state", ATTR_NEW_STATE},
    {"action", ATTR_ACTION},
    {"exec", ATTR_EXEC},
    {"message", ATTR_MESSAGE},
};

const keyword_t value_keywords[] = {
    {"*", VAL_ANY_STATE},
    {"CO", VAL_CO},
    {"DI", VAL_DI},
    {"ON", VAL_ON},
    {"NONE", VAL_NONE},
    {"STOP", VAL_STOP},
    {"SWITCH", VAL_SWITCH},
    {"RESTART", VAL_RESTART},
    {"EXEC", VAL_EXEC},
    {"DBMS_ERROR", VAL_DBMS_ERROR},
    {"SCAN_LOG", VAL_SCAN_LOG},
    {"INTERNAL_ERROR", VAL_INTERNAL_ERROR},
    {"TIMEOUT", VAL_TIMEOUT},
    {"OTHER", VAL_OTHER},
};

/* Bytes that end a word after "=" and a word anywhere else. */
const char value_word_delimiters[] = "=;# \t\n}";
const char attribute_word_delimiters[] = "=;# \t\n{";

const char entry_limit_message[] = "Number of entries in action file exceeds allowed maximum.";

char* position;
char* token_start;
char* line_start;
int32_t line_number = 1;
int32_t entry_count;
bool value_word_next;

parser_callbacks_t installed_callbacks;

/* Length of the character at p, which is not the terminating NUL; a byte
   that does not begin a valid character counts as one. mblen never looks
   past the terminating NUL. */
size_t character_length(const char* p)
{
    if (MB_CUR_MAX == 1)
        return 1;
    int length = mblen(p, strnlen(p, MB_CUR_MAX));
    if (length > 0)
        return static_cast<size_t>(length);
    mblen(NULL, 0);
    return 1;
}

bool same_letters(const char* keyword, const char* word, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        unsigned char a = static_cast<unsigned char>(keyword[i]);
        unsigned char b = static_cast<unsigned char>(word[i]);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

/* The code of the keyword that word is, regardless of case and at exact
   length; 0 when it is none. */
template <size_t count>
int32_t find_keyword(const keyword_t (&table)[count], const char* word, size_t length)
{
    for (const keyword_t& keyword : table) {
        if (strlen(keyword.word) == length && same_letters(keyword.word, word, length))
            return keyword.code;
    }
    return 0;
}

/* A string from the opening quote at position to the first quote that no
   backslash precedes; backslashes stay in the text. */
int read_quoted_string()
{
    char* text = position + 1;
    char* p = text;
    while (*p != '\0' && !(*p == '"' && p[-1] != '\\'))
        p += character_length(p);
    size_t length = static_cast<size_t>(p - text);
    if (*p == '\0' || length > INT32_MAX) {
        position = p;
        return TOKEN_INVALID;
    }
    PPP_yylval.value = VAL_WORD;
    PPP_yylval.text = length == 0 ? NULL : text;
    PPP_yylval.len = static_cast<int32_t>(length);
    position = p + 1;
    return TOKEN_VALUE;
}

/* A value word after "=", else an attribute word; both measured in bytes. */
int read_word(bool value_word)
{
    char* word = position;
    size_t length = strcspn(word, value_word ? value_word_delimiters : attribute_word_delimiters);
    position = word + length;
    if (length > INT32_MAX)
        return TOKEN_INVALID;
    if (value_word) {
        int32_t code = find_keyword(value_keywords, word, length);
        PPP_yylval.value = code != 0 ? code : VAL_WORD;
        PPP_yylval.text = word;
        PPP_yylval.len = static_cast<int32_t>(length);
        return TOKEN_VALUE;
    }
    int32_t code = find_keyword(attribute_keywords, word, length);
    if (code == 0)
        return TOKEN_INVALID;
    PPP_yylval.value = code;
    return TOKEN_ATTRIBUTE;
}

} // namespace

char* PPP_set_input(char* text)
{
    position = text;
    token_start = text;
    line_start = text;
    line_number = 1;
    entry_count = 0;
    value_word_next = false;
    mblen(NULL, 0);
    return text;
}

void PPP_set_callbacks(const parser_callbacks_t* callbacks)
{
    if (callbacks != NULL)
        installed_callbacks = *callbacks;
    else
        installed_callbacks = parser_callbacks_t();
}

const parser_callbacks_t* PPP_installed_callbacks(void)
{
    return &installed_callbacks;
}

void PPP_get_current_location(int* line, char** line_start_out, char** token_start_out)
{
    if (line != NULL)
        *line = line_number;
    if (line_start_out != NULL)
        *line_start_out = line_start;
    if (token_start_out != NULL)
        *token_start_out = token_start;
}

char* skip_white_space(char* p)
{
    if (p == NULL)
        return p;
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\0')
            return p;
        if (isspace(c)) {
            p++;
            if (c == '\n') {
                line_number++;
                line_start = p;
            }
        } else if (c == '#') {
            while (*p != '\0' && *p != '\n')
                p += character_length(p);
            if (*p == '\n') {
                p++;
                line_number++;
                line_start = p;
            }
        } else {
            return p;
        }
    }
}

int PPP_lex(void)
{
    PPP_yylval = token_value_t();
    bool value_word = value_word_next;
    value_word_next = false;

    if (position == NULL)
        return PPP_END_TOKEN;
    position = skip_white_space(position);
    token_start = position;

    if (entry_count >= PPP_MAX_ENTRIES && *position != '\0') {
        PPP_error(entry_limit_message);
        return PPP_END_TOKEN;
    }

    switch (*position) {
    case '\0':
        return PPP_END_TOKEN;
    case ';':
        position++;
        return TOKEN_SEMICOLON;
    case '{':
        position++;
        return TOKEN_OPEN_BRACE;
    case '}':
        position++;
        entry_count++;
        return TOKEN_CLOSE_BRACE;
    case '=':
        position++;
        value_word_next = true;
        return TOKEN_EQUALS;
    case '"':
        return read_quoted_string();
    default:
        return read_word(value_word);
    }
}

void PPP_error(const char* message)
{
    /* The generated parser's text for stacks that cannot grow. */
    if (strcmp(message, "memory exhausted") == 0)
        message = "yacc stack overflow";
    if (installed_callbacks.error != NULL)
        installed_callbacks.error(token_start, line_number, line_start, message);
}
