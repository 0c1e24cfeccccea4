/* Loading of action files into the table: the reports of a load, and the
   content rules by which the entries of a parse result become table
   entries. */

#include "action_table.h"

#include <libintl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <new>

#include "action_parser.h"
#include "regcmp.h"
#include "syslog_wrapper.h"
#include "trace.h"

namespace {

// Sends one report of a load to the system log and to standard error, each
// when the table's switch for it is on: format as it stands to the system
// log, translated (the catalogue's text for format with a line end) to
// standard error. The trace line of a report is the caller's, since some
// reports trace before and some after.
void report(const action_table& table, int priority, const char* format, const char* translated, ...)
    __attribute__((format(printf, 3, 5)));

void report(const action_table& table, int priority, const char* format, const char* translated, ...)
{
    va_list args;
    if (table.log_to_syslog) {
        va_start(args, translated);
        hvagent_vsyslog(priority, format, args);
        va_end(args);
    }
    if (table.print_to_stderr) {
        va_start(args, translated);
        vfprintf(stderr, translated, args);
        va_end(args);
    }
}

void report_status(const action_table& table, int status, const char* path)
{
    if (status == CONFIG_OK) {
        trace::line(2, "File parsed successfully: ", path);
    } else if (status == CONFIG_READ_ERROR) {
        trace::line(1, "Error reading file ", path);
        report(table, LOG_ERR, "Error reading file %s", gettext("Error reading file %s\n"), path);
    } else if (status == CONFIG_SYNTAX_ERROR) {
        trace::line(1, "Syntax error in file ", path);
        report(table, LOG_ERR, "Syntax error in file %s", gettext("Syntax error in file %s\n"), path);
    } else {
        trace::line(1, "Error in processing file ", path);
        report(table, LOG_ERR, "Error in processing file %s", gettext("Error in processing file %s\n"), path);
    }
}

// One recorded parse error: its line, then the input from the start of that
// line and from the token, each of which runs on to the end of the input.
void report_record(const action_table& table, const parse_error_t& record)
{
    const long line = record.line;
    if (record.message != nullptr) {
        report(table, LOG_ERR, "Error on line %ld: %s", gettext("Error on line %ld: %s\n"), line, record.message);
        trace::line(1, "Error on line ", line, ": ", record.message);
    } else {
        report(table, LOG_ERR, "Error on line %ld", gettext("Error on line %ld\n"), line);
        trace::line(1, "Error on line ", line);
    }
    if (record.line_text != nullptr) {
        // 256 characters in the trace (with a newline of their own), 255 elsewhere.
        char shown[sizeof "Error detected while parsing -> " + 256 + 1];
        snprintf(shown, sizeof shown, "Error detected while parsing -> %.256s\n", record.line_text);
        trace::line(1, shown);
        char cut[256];
        snprintf(cut, sizeof cut, "%.255s", record.line_text);
        report(table, LOG_ERR, "Error detected while parsing -> %s", gettext("Error detected while parsing -> %s\n"),
               cut);
    }
    if (record.token_text != nullptr) {
        // 50 characters in the trace, 49 elsewhere.
        char shown[sizeof "at or near: " + 50];
        snprintf(shown, sizeof shown, "at or near: %.50s", record.token_text);
        trace::line(1, shown);
        char cut[50];
        snprintf(cut, sizeof cut, "%.49s", record.token_text);
        report(table, LOG_ERR, "at or near: %s", gettext("at or near: %s\n"), cut);
    }
}

void report_errors(const action_table& table, const parser_results_t& results, const char* path)
{
    const long count = results.error_count;
    trace::line(2, "Number of errors found: ", count);
    report(table, LOG_ERR, "Number of errors found: %ld", gettext("Number of errors found: %ld\n"), count);
    const int records = results.errors == nullptr ? 0
                        : results.error_count > PARSE_MAX_ERRORS ? PARSE_MAX_ERRORS
                                                                 : results.error_count;
    for (int i = 0; i < records; i++)
        report_record(table, results.errors[i]);
    report(table, LOG_WARNING, "Errors detected in %s. Entries with error and subsequent entries may get ignored.",
           gettext("Errors detected in %s. Entries with error and subsequent entries may get ignored.\n"), path);
}

// Ignored entries of a custom file always reach the trace and the system
// log, never standard error.
void report_ignored(const char* what)
{
    trace::line(1, "Ignoring ", what, " in custom action file.");
    hvagent_syslog(LOG_ERR, "Ignoring %s in custom action file.", what);
}

void report_invalid_expression(const char* pattern)
{
    trace::line(1, "Ignoring invalid expression <", pattern, "> in custom action file.");
    hvagent_syslog(LOG_ERR, "Ignoring invalid expression <%s> in custom action file.", pattern);
}

// The texts of one parse entry, taken from it as soon as add_entries looks
// at the entry. Whatever no table entry takes over is freed when this goes.
struct entry_texts {
    char* text;    // the ERROR text
    char* pattern; // a SCAN_LOG entry's compiled ERROR text
    char* message;
    char* exec;

    // Takes error, message and exec from entry, leaving null there; the
    // reader never sets its error_string.
    explicit entry_texts(parse_entry_t* entry)
        : text(entry->error), pattern(nullptr), message(entry->message), exec(entry->exec)
    {
        entry->error = entry->message = entry->exec = nullptr;
    }
    ~entry_texts()
    {
        free(text);
        free(pattern);
        free(message);
        free(exec);
    }
    entry_texts(const entry_texts&) = delete;
    entry_texts& operator=(const entry_texts&) = delete;
};

bool has_text(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

// What a custom file may not hold: the report of the refused entry, or null.
const char* custom_refusal(error_type_t type, const char* text)
{
    if (!has_text(text))
        return "<ERROR=\"\">";
    if (type == INTERNAL_ERROR)
        return "<ERROR_TYPE=INTERNAL_ERROR>";
    if (strcmp(text, "*") == 0)
        return "<ERROR=*>";
    return nullptr;
}

// Compiles a SCAN_LOG entry's ERROR text into texts.pattern; false when it
// has none (a default file's entry) or regcmp refuses it.
bool compile_pattern(entry_texts& texts, boolean_t custom)
{
    if (!has_text(texts.text))
        return false;
    texts.pattern = regcmp(texts.text);
    if (texts.pattern == nullptr) {
        if (custom)
            report_invalid_expression(texts.text);
        return false;
    }
    return true;
}

// The table entry made of the parse entry's values and texts, or null when
// memory runs out. It takes over its error from texts (the compiled pattern
// of a SCAN_LOG entry, else the ERROR text) and copies the rest.
action_entry* new_table_entry(const parse_entry_t& entry, boolean_t custom, entry_texts& texts)
{
    if (texts.text == nullptr) // a default file's entry without ERROR text
        texts.text = strdup("");
    const bool scan = entry.error_type == LOG_SCAN_ERROR;
    char* error = scan ? texts.pattern : texts.text;
    if (error == nullptr)
        return nullptr;
    action_entry* added = new (std::nothrow)
        action_entry(entry.error_type, custom, entry.action, entry.connection_state, entry.new_state, error,
                     texts.text, texts.message != nullptr ? texts.message : "",
                     texts.exec != nullptr ? texts.exec : "");
    if (added == nullptr)
        return nullptr;
    if (added->error_string == nullptr || added->message == nullptr || added->exec == nullptr) {
        free(added->error_string);
        free(added->message);
        free(added->exec);
        delete added;
        return nullptr;
    }
    if (scan)
        texts.pattern = nullptr;
    else
        texts.text = nullptr;
    return added;
}

// The table entry that one parse entry gives under the content rules, or
// null when it is ignored, skipped or cannot be had for lack of memory. The
// parse entry's texts are taken over or freed either way.
action_entry* table_entry_from(parse_entry_t* entry, boolean_t custom)
{
    if (entry == nullptr) {
        if (custom)
            report_ignored("{}");
        return nullptr;
    }
    entry_texts texts(entry);
    if (entry->error_count > 0)
        return nullptr;
    if (custom) {
        const char* refused = custom_refusal(entry->error_type, texts.text);
        if (refused != nullptr) {
            report_ignored(refused);
            return nullptr;
        }
    }
    if (entry->error_type == LOG_SCAN_ERROR && !compile_pattern(texts, custom))
        return nullptr;
    action_entry* added = new_table_entry(*entry, custom, texts);
    if (added == nullptr)
        trace::line(1, "Out of memory: ignoring the entry for ", texts.text);
    return added;
}

} // namespace

action_table::action_table()
    : no_list_id(0),
      log_list_id(1),
      error_list_id(2),
      current_list_id(0),
      cursor(0),
      log_to_syslog(0),
      print_to_stderr(0)
{
}

int action_table::load_file(const char* path)
{
    return load_file(path, FALSE);
}

int action_table::load_file(const char* path, boolean_t custom)
{
    TRACE_ENTERING();
    if (path == nullptr) {
        trace::line(1, "action_table::load_file Input file not specified");
        return 1;
    }
    parser_results_t* results = nullptr;
    const int status = db_config_read(path, &results);
    report_status(*this, status, path);
    if (results != nullptr && results->error_count != 0)
        report_errors(*this, *results, path);
    if (results != nullptr) {
        add_entries(results, custom);
        delete_parser_results(results);
    }
    return status;
}

void action_table::add_entries(parser_results_t* results, boolean_t custom)
{
    TRACE_ENTERING();
    if (results == nullptr)
        return;
    const int delivered = results->entries != nullptr && results->entry_count > 0 ? results->entry_count : 0;
    int count = delivered;
    if (count > PPP_MAX_ENTRIES) {
        const long limit = PPP_MAX_ENTRIES;
        trace::line(2, "Number of entries exceeds ", limit, ": Remaining entries will be ignored.");
        report(*this, LOG_ERR, "Number of entries exceeds %ld: Remaining entries will be ignored.",
               gettext("Number of entries exceeds %ld: Remaining entries will be ignored.\n"), limit);
        count = PPP_MAX_ENTRIES;
        // The entries beyond the limit are not looked at; only their texts are freed.
        for (int i = PPP_MAX_ENTRIES; i < delivered; i++)
            free_parse_entry_texts(results->entries[i]);
    }
    for (int i = 0; i < count; i++) {
        action_entry* added = table_entry_from(results->entries[i], custom);
        if (added == nullptr)
            continue;
        if (added->error_type == LOG_SCAN_ERROR)
            log_entries.push_back(added);
        else
            error_entries.push_back(added);
    }
}
