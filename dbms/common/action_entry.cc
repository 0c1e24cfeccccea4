#include "action_entry.h"

#include <stdlib.h>
#include <string.h>

namespace {

char* copy_text(const char* text)
{
    return strdup(text != nullptr ? text : "");
}

// The number that the text begins with, by the rule of atol (white space,
// a sign, decimal digits); 0 when it begins with none. A number beyond the
// range of long gives the nearest limit.
long leading_number(const char* text)
{
    return text != nullptr ? strtol(text, nullptr, 10) : 0;
}

} // namespace

action_entry::action_entry(error_type_t error_type, boolean_t custom, db_action_t action,
                           db_state_t connection_state, db_state_t new_state, char* error,
                           const char* error_string, const char* message, const char* exec)
    : error(error != nullptr ? error : copy_text(nullptr)),
      error_string(copy_text(error_string)),
      error_number(leading_number(error_string)),
      message(copy_text(message)),
      exec(copy_text(exec)),
      custom(custom),
      action(action),
      error_type(error_type),
      connection_state(connection_state),
      new_state(new_state)
{
}

// Entries live as long as the process: nothing is released.
action_entry::~action_entry() {}

std::ostream& operator<<(std::ostream& out, const action_entry& entry)
{
    // A SCAN_LOG entry holds its compiled pattern in error: its source text
    // is shown instead.
    const char* error = entry.error_type == LOG_SCAN_ERROR ? entry.error_string : entry.error;
    out << "Error_type: " << static_cast<int>(entry.error_type) << "\n"
        << (entry.custom ? "CUSTOM" : "DEFAULT") << "\n"
        << " Action: " << static_cast<int>(entry.action) << "\n"
        << " Connect: " << static_cast<int>(entry.connection_state) << "\n"
        << " New_state: " << static_cast<int>(entry.new_state) << "\n"
        << " Error: " << error << "\n"
        << " Message: " << entry.message << "\n"
        << " Execute: " << entry.exec << "\n";
    return out;
}
