/* Fuzzes the action-file reader: each input is an action file, read with
   db_config_read once in the C locale and once in a UTF-8 locale (the lexer
   steps by multibyte characters there); the results must hold together and
   be released completely. Then the parser runs again over the same text
   without callbacks. */

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "action_parser.h"
#include "fuzz_input_file.h"
#include "parser_results.h"

namespace {

// Both locales are made once in LLVMFuzzerInitialize and reused for every input. The value
// (locale_t)0 marks one that could not be made, and read_in skips its pass.
locale_t c_locale;
locale_t utf8_locale;

void check(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "broken results: %s\n", what);
        abort();
    }
}

bool within(const char* p, const char* begin, size_t length)
{
    // The end is inclusive, so a pointer to the closing NUL passes, as for an error found at the
    // end of the text.
    return p >= begin && p <= begin + length;
}

void check_results(int status, parser_results_t* results, const uint8_t* data, size_t size)
{
    check(status == CONFIG_OK || status == CONFIG_SYNTAX_ERROR || status == CONFIG_CONTENT_ERROR,
          "status of a readable file");
    check(results != nullptr, "results delivered");

    // The comparison ends at the first NUL: the five bytes "ab\0cd" must give the input "ab" with
    // length 2. Without a NUL the whole size counts.
    const char* nul = static_cast<const char*>(memchr(data, '\0', size));
    size_t length = nul != nullptr ? static_cast<size_t>(nul - reinterpret_cast<const char*>(data)) : size;
    check(strlen(results->input) == length && memcmp(results->input, data, length) == 0, "input is the file");

    check(results->error_count >= 0 && results->error_count <= PARSE_MAX_ERRORS, "error count");
    check((results->errors == nullptr) == (results->error_count == 0), "error table present");
    // CONFIG_OK demands no errors and CONFIG_CONTENT_ERROR at least one. With CONFIG_SYNTAX_ERROR
    // the count may be zero or more.
    check((status == CONFIG_OK) == (results->error_count == 0) || status == CONFIG_SYNTAX_ERROR,
          "status agrees with the errors");
    for (int i = 0; i < results->error_count; i++) {
        const parse_error_t& error = results->errors[i];
        check(error.message != nullptr && error.line >= 1, "error record");
        check(error.line_text == nullptr || within(error.line_text, results->input, length), "line text");
        check(error.token_text == nullptr || within(error.token_text, results->input, length), "token text");
        check(error.line_text == nullptr || error.token_text == nullptr || error.line_text <= error.token_text,
              "token on its line");
    }

    check(results->entry_count >= 0 && results->entry_count <= PPP_MAX_ENTRIES, "entry count");
    check((results->entries == nullptr) == (results->entry_count == 0), "entry array present");
    for (int i = 0; i < results->entry_count; i++) {
        // The array may hold null slots, which still count in entry_count.
        const parse_entry_t* entry = results->entries[i];
        if (entry == nullptr)
            continue;
        check(entry->error_count >= 0, "entry error count");
        // This and the next three checks compare against the first and last enumerator, so they
        // depend on the order in which the enums are declared.
        check(entry->error_type >= DBMS_ERROR && entry->error_type <= LOG_SCAN_ERROR, "error type");
        check(entry->connection_state >= DONT_CARE && entry->connection_state <= DISCONNECT, "state");
        check(entry->new_state >= DONT_CARE && entry->new_state <= DISCONNECT, "new state");
        check(entry->action >= NONE && entry->action <= EXEC, "action");
        check(entry->error_string == nullptr, "error_string left to the table");
        for (const char* text : {entry->error, entry->message, entry->exec}) {
            // Each text comes out of the file, so it cannot be longer than the file's text.
            if (text != nullptr)
                check(strlen(text) <= length, "entry text");
        }
    }
}

/* The caller owns the texts of the delivered entries. */
void release(parser_results_t* results)
{
    // The texts go first, because the entries are reached through the results, which the last call
    // deletes.
    for (int i = 0; i < results->entry_count; i++)
        free_parse_entry_texts(results->entries[i]);
    delete_parser_results(results);
}

void read_in(locale_t locale, const char* path, const uint8_t* data, size_t size)
{
    if (locale == (locale_t)0)
        return;
    // This changes the locale of the calling thread and stays in force after the return, so the
    // caller must put the global one back after its passes.
    uselocale(locale);
    parser_results_t* results = nullptr;
    int status = db_config_read(path, &results);
    check_results(status, results, data, size);
    release(results);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    utf8_locale = newlocale(LC_ALL_MASK, "C.UTF-8", (locale_t)0);
    if (c_locale == (locale_t)0 || utf8_locale == (locale_t)0)
        fprintf(stderr, "action_reader_fuzz: a locale is missing, its pass is left out\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzz_input_file(data, size);
    read_in(c_locale, path, data, size);
    read_in(utf8_locale, path, data, size);
    // Without this the parse below, and whatever runs before the next input, would still use the
    // UTF-8 locale.
    uselocale(LC_GLOBAL_LOCALE);

    // The fuzzer's bytes carry no closing NUL and must not be changed, so the parser gets a
    // writable, terminated copy that lives until PPP_parse has returned.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    PPP_set_input(text.data());
    PPP_set_callbacks(nullptr);
    int result = PPP_parse();
    check(result == 0 || result == 1, "parse result");
    return 0;
}
