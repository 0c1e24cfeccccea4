/* The process-lifetime holder of the parts of monitor objects: a list that
   only grows. */

#include "dbms_monitor_parts.h"

#include <new>

namespace {

struct held_part {
    const void* part;
    held_part* next;
};

held_part* held = nullptr;

} // namespace

void dbms_monitor_parts::hold(const void* part)
{
    if (part == nullptr)
        return;
    // Without memory for its record the part still lives; only a leak
    // checker no longer sees it.
    held_part* record = new (std::nothrow) held_part{part, held};
    if (record != nullptr)
        held = record;
}
