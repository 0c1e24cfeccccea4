#include "action_table.h"

#include <libintl.h>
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

    if (status == CONFIG_OK) {
        trace::line(2, "File parsed successfully: ", path);
    } else {
        const char* trace_text;
        const char* log_format;
        const char* stderr_format;
        if (status == CONFIG_READ_ERROR) {
            trace_text = "Error reading file ";
            log_format = "Error reading file %s";
            stderr_format = gettext("Error reading file %s\n");
        } else if (status == CONFIG_SYNTAX_ERROR) {
            trace_text = "Syntax error in file ";
            log_format = "Syntax error in file %s";
            stderr_format = gettext("Syntax error in file %s\n");
        } else {
            trace_text = "Error in processing file ";
            log_format = "Error in processing file %s";
            stderr_format = gettext("Error in processing file %s\n");
        }
        trace::line(1, trace_text, path);
        if (log_to_syslog)
            hvagent_syslog(LOG_ERR, log_format, path);
        if (print_to_stderr)
            fprintf(stderr, stderr_format, path);
    }

    if (results != nullptr && results->error_count != 0) {
        const long count = results->error_count;
        trace::line(2, "Number of errors found: ", count);
        if (log_to_syslog)
            hvagent_syslog(LOG_ERR, "Number of errors found: %ld", count);
        if (print_to_stderr)
            fprintf(stderr, gettext("Number of errors found: %ld\n"), count);

        const int records = results->errors == nullptr ? 0
                            : results->error_count > PARSE_MAX_ERRORS ? PARSE_MAX_ERRORS
                                                                      : results->error_count;
        for (int i = 0; i < records; i++) {
            const parse_error_t& record = results->errors[i];
            const long line = record.line;
            if (record.message != nullptr) {
                if (log_to_syslog)
                    hvagent_syslog(LOG_ERR, "Error on line %ld: %s", line, record.message);
                if (print_to_stderr)
                    fprintf(stderr, gettext("Error on line %ld: %s\n"), line, record.message);
                trace::line(1, "Error on line ", line, ": ", record.message);
            } else {
                if (log_to_syslog)
                    hvagent_syslog(LOG_ERR, "Error on line %ld", line);
                if (print_to_stderr)
                    fprintf(stderr, gettext("Error on line %ld\n"), line);
                trace::line(1, "Error on line ", line);
            }
            if (record.line_text != nullptr) {
                // The line text runs on to the end of the input: 256
                // characters in the trace (with a newline of their own),
                // 255 elsewhere.
                char shown[sizeof "Error detected while parsing -> " + 256 + 1];
                snprintf(shown, sizeof shown, "Error detected while parsing -> %.256s\n", record.line_text);
                trace::line(1, shown);
                char cut[256];
                snprintf(cut, sizeof cut, "%.255s", record.line_text);
                if (log_to_syslog)
                    hvagent_syslog(LOG_ERR, "Error detected while parsing -> %s", cut);
                if (print_to_stderr)
                    fprintf(stderr, gettext("Error detected while parsing -> %s\n"), cut);
            }
            if (record.token_text != nullptr) {
                // Likewise the token text: 50 characters in the trace, 49 elsewhere.
                char shown[sizeof "at or near: " + 50];
                snprintf(shown, sizeof shown, "at or near: %.50s", record.token_text);
                trace::line(1, shown);
                char cut[50];
                snprintf(cut, sizeof cut, "%.49s", record.token_text);
                if (log_to_syslog)
                    hvagent_syslog(LOG_ERR, "at or near: %s", cut);
                if (print_to_stderr)
                    fprintf(stderr, gettext("at or near: %s\n"), cut);
            }
        }
        if (log_to_syslog)
            hvagent_syslog(LOG_WARNING,
                           "Errors detected in %s. Entries with error and subsequent entries may get ignored.",
                           path);
        if (print_to_stderr)
            fprintf(stderr,
                    gettext("Errors detected in %s. Entries with error and subsequent entries may get ignored.\n"),
                    path);
    }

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
        if (log_to_syslog)
            hvagent_syslog(LOG_ERR, "Number of entries exceeds %ld: Remaining entries will be ignored.", limit);
        if (print_to_stderr)
            fprintf(stderr, gettext("Number of entries exceeds %ld: Remaining entries will be ignored.\n"), limit);
        count = PPP_MAX_ENTRIES;
        // The entries beyond the limit are not added; only their texts are released.
        for (int i = PPP_MAX_ENTRIES; i < delivered; i++)
            free_parse_entry_texts(results->entries[i]);
    }

    for (int i = 0; i < count; i++) {
        parse_entry_t* entry = results->entries[i];
        if (entry == nullptr) {
            if (custom)
                report_ignored("{}");
            continue;
        }
        if (entry->error_count > 0) {
            free_parse_entry_texts(entry);
            continue;
        }
        const bool has_error_text = entry->error != nullptr && entry->error[0] != '\0';
        if (custom) {
            const char* refused = nullptr;
            if (!has_error_text)
                refused = "<ERROR=\"\">";
            else if (entry->error_type == INTERNAL_ERROR)
                refused = "<ERROR_TYPE=INTERNAL_ERROR>";
            else if (strcmp(entry->error, "*") == 0)
                refused = "<ERROR=*>";
            if (refused != nullptr) {
                report_ignored(refused);
                free_parse_entry_texts(entry);
                continue;
            }
        }
        entry->error_string = entry->error;

        char* error = entry->error; // taken over by the table entry
        if (entry->error_type == LOG_SCAN_ERROR) {
            if (!has_error_text) {
                free_parse_entry_texts(entry);
                continue;
            }
            error = regcmp(entry->error);
            if (error == nullptr) {
                if (custom)
                    report_invalid_expression(entry->error);
                free_parse_entry_texts(entry);
                continue;
            }
        }

        action_entry* added = new (std::nothrow)
            action_entry(entry->error_type, custom, entry->action, entry->connection_state, entry->new_state,
                         error, entry->error_string, entry->message != nullptr ? entry->message : "",
                         entry->exec != nullptr ? entry->exec : "");
        if (added == nullptr || added->error == nullptr || added->error_string == nullptr ||
            added->message == nullptr || added->exec == nullptr) {
            trace::line(1, "Out of memory: ignoring the entry for ", entry->error);
            if (added != nullptr) {
                free(added->error_string);
                free(added->message);
                free(added->exec);
                if (added->error != entry->error)
                    free(added->error);
                delete added;
            } else if (error != entry->error) {
                free(error);
            }
            free_parse_entry_texts(entry);
            continue;
        }

        // The entry owns copies of everything but a plain error text.
        if (entry->error_type == LOG_SCAN_ERROR)
            free(entry->error);
        free(entry->message);
        free(entry->exec);
        entry->error = entry->error_string = entry->message = entry->exec = nullptr;

        if (added->error_type == LOG_SCAN_ERROR)
            log_entries.push_back(added);
        else
            error_entries.push_back(added);
    }
}
