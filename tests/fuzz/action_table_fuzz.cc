/* Fuzzes the loading of an action file into an action table: each input is
   loaded as a custom and as a default file with every report on (standard
   error excepted, which the fuzzer's own reports need), with the trace at
   its highest level into /dev/null. The entries must obey the content rules;
   the patterns of the SCAN_LOG entries are then searched in the input
   itself, and every error entry is matched by its number. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "action_table.h"
#include "fuzz_input_file.h"
#include "release_entries.h"
#include "syslog_wrapper.h"
#include "trace.h"

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "broken table: %s\n", what);
        abort();
    }
}

void check_entries(const action_table& table, boolean_t custom)
{
    for (const action_entry* e : table.error_entries) {
        check(e->error != nullptr && e->error_string != nullptr && e->message != nullptr && e->exec != nullptr,
              "texts present");
        check(e->error_type != LOG_SCAN_ERROR, "no SCAN_LOG entry among the error entries");
        check(strcmp(e->error, e->error_string) == 0, "error text copied");
        check(e->error_number == strtol(e->error_string, nullptr, 10), "error number");
        check(e->custom == custom, "custom flag");
        if (custom) {
            check(e->error[0] != '\0' && strcmp(e->error, "*") != 0, "custom entry with an error text");
            check(e->error_type != INTERNAL_ERROR, "no custom INTERNAL_ERROR entry");
        }
    }
    for (const action_entry* e : table.log_entries) {
        check(e->error_type == LOG_SCAN_ERROR, "SCAN_LOG entry");
        check(e->error != nullptr && e->error_string[0] != '\0', "compiled pattern with its source");
    }
}

void exercise_matching(action_table& table, const std::string& text)
{
    const int found = table.match_log(text.c_str(), ONLINE);
    check(found >= 0 && static_cast<size_t>(found) <= table.log_entries.size(), "log match count");
    int walked = 0;
    while (table.next() != nullptr)
        walked++;
    check(walked == found, "log walk");
    for (const action_entry* e : table.error_entries) {
        const int matched = table.match_error(e->error_type, e->error_number, e->connection_state);
        check(matched >= 1, "an entry matches its own error");
        table.reset();
        const action_entry* last = nullptr;
        for (const action_entry* m = table.next(); m != nullptr; m = table.next())
            last = m;
        check(last != nullptr, "match walk");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_initialize("res", "grp", "QELNnudb.rdbmon.action_file");
    trace::trace_level = 5;
    trace::open_trace_file("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzz_input_file(data, size);
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // the file ends at its first NUL byte
    for (boolean_t custom : {TRUE, FALSE}) {
        action_table table;
        table.log_to_syslog = 1;
        const int status = table.load_file(path, custom);
        check(status == 0 || status == 2 || status == 3, "status of a readable file");
        check_entries(table, custom);
        exercise_matching(table, text);
        release_entries(table);
    }
    return 0;
}
