/* Fuzzes the alert-log pattern database against regex(): the first byte of
   the input gives a number of patterns, which are the input's next lines;
   the rest of the input (up to a NUL) is the text. For every pattern that
   regcmp() accepts and the database answers for, the database must find it
   exactly when regex() finds it in one of the text's lines. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "action_table.h"
#include "log_pattern_database.h"
#include "pattern_generator.h"
#include "regcmp.h"
#include "release_entries.h"
#include "trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t wanted = 1 + data[0] % 16;
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    input = input.substr(0, input.find('\0'));

    action_table table;
    size_t at = 0;
    for (size_t n = 0; n < wanted && at < input.size(); n++) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        const std::string pattern = input.substr(at, end - at);
        at = end + 1;
        if (pattern.size() > 256)
            continue;
        char* program = regcmp(pattern.c_str());
        if (program != nullptr)
            table.log_entries.push_back(
                new action_entry(LOG_SCAN_ERROR, FALSE, NONE, DONT_CARE, DONT_CARE, program, pattern.c_str(), "", ""));
    }
    const std::string text = at < input.size() ? input.substr(at) : std::string();

    log_pattern_database database(table.log_entries);
    if (!database.scan(text.c_str())) {
        fprintf(stderr, "the scan failed\n");
        abort();
    }
    for (size_t i = 0; i < table.log_entries.size(); i++) {
        if (!database.answers(i))
            continue;
        const action_entry* e = table.log_entries[i];
        if (database.matched(i) != found_in_some_line(e->error, text)) {
            fprintf(stderr, "pattern <%s>: the database says %d\n", e->error_string, database.matched(i) ? 1 : 0);
            abort();
        }
    }
    release_entries(table);
    return 0;
}
