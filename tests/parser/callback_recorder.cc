/*
 * Turns a parse into text lines that tests can compare. record_parse() installs four callbacks,
 * which find the current recording through file-scope pointers because they receive no context
 * argument; each adds one line and raises one count. The entries and lists they return are
 * addresses inside two dummy arrays, so a name such as E3 comes from pointer subtraction. These
 * pointers and counters are shared, so only one parse can be recorded at a time.
 */
#include "callback_recorder.h"

#include <stdint.h>

#include "action_parser.h"

namespace {

recorded_parse* recording;
std::vector<char>* input;
/* The opaque entries and lists handed to the parser: E<n> is entry_ids + n. */
const int id_count = 8192;
char entry_ids[id_count];
char list_ids[id_count];
int entries_made;
int lists_made;

std::string token_excerpt(const char* token)
{
    if (*token == '\0')
        return "<end>";
    std::string text;
    for (const char* p = token; *p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && text.size() < 16; p++)
        text += *p;
    return "\"" + text + "\"";
}

std::string location()
{
    int line = 0;
    char* line_start = nullptr;
    char* token_start = nullptr;
    PPP_get_current_location(&line, &line_start, &token_start);
    return " @" + std::to_string(line) + " " + token_excerpt(token_start);
}

void* make(char* ids, int& counter)
{
    // Runs from 1 to 8191 and then starts again at 1 (8191 % 8191 + 1), so it never gives 0, the
    // number shown for null.
    counter = counter % (id_count - 1) + 1;
    return ids + counter;
}

std::string entry_name(void* p)
{
    return "E" + std::to_string(p == nullptr ? 0 : static_cast<char*>(p) - entry_ids);
}

std::string list_name(void* p)
{
    return "L" + std::to_string(p == nullptr ? 0 : static_cast<char*>(p) - list_ids);
}

extern "C" void* on_error(const char* token_text, int32_t line, const char* line_start, const char* message)
{
    recording->errors++;
    recording->calls.push_back("error(\"" + std::string(message) + "\") @" + std::to_string(line) + " " +
                               token_excerpt(token_text) + " line+" +
                               std::to_string(line_start - input->data()));
    return nullptr;
}

extern "C" void* on_done(void* list)
{
    recording->dones++;
    recording->calls.push_back("done(" + list_name(list) + ")" + location());
    return nullptr;
}

extern "C" void* on_append(void* list, void* entry)
{
    recording->appends++;
    // A new list for each append makes the chain L0, L1, L2 show that the parser passes on the
    // last result.
    void* made = make(list_ids, lists_made);
    recording->calls.push_back("append(" + list_name(list) + ", " + entry_name(entry) + ") -> " + list_name(made) +
                               location());
    return made;
}

extern "C" void* on_attribute(void* entry, int32_t attribute, token_value_t* value)
{
    recording->attributes++;
    // A null entry starts a new one and later attributes keep it, so one entry has one E number.
    void* result = entry != nullptr ? entry : make(entry_ids, entries_made);
    std::string text = value->text == nullptr ? "null" : "\"" + std::string(value->text, value->len) + "\"";
    recording->calls.push_back("attribute(" + entry_name(entry) + ", " + std::to_string(attribute) + ", " +
                               std::to_string(value->value) + " " + text + ") -> " + entry_name(result) +
                               location());
    return result;
}

} // namespace

recorded_parse record_parse(const std::string& text)
{
    static const parser_callbacks_t callbacks = {on_error, on_done, on_append, on_attribute};
    recorded_parse parse;
    std::vector<char> buffer(text.begin(), text.end());
    // A NUL already inside text is copied as well and ends the input earlier.
    buffer.push_back('\0');
    recording = &parse;
    input = &buffer;
    entries_made = 0;
    lists_made = 0;
    PPP_set_input(buffer.data());
    PPP_set_callbacks(&callbacks);
    parse.result = PPP_parse();
    // Removed before parse and buffer, which the callbacks reach through the pointers, go out of
    // scope.
    PPP_set_callbacks(nullptr);
    recording = nullptr;
    input = nullptr;
    return parse;
}
