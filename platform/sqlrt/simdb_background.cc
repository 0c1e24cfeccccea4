/*
 * Tells whether the instance's background process runs, from its pid file and from /proc. The id
 * is read first and then tested, since a pid file can outlive its process. Nothing is cached, so
 * each call looks afresh.
 */
#include "simdb_background.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>

#include "simdb_file.h"
#include "simdb_text.h"

const char simdb_background_name[] = "simdb_bg";

// A missing file returns true with present false, though error then holds text too.
bool simdb_read_background_pid(const simdb_instance& instance, pid_t& pid, bool& present, std::string& error)
{
    std::string content;
    bool missing = false;
    present = false;
    if (!simdb_read_file(instance.background_path(), content, error, &missing))
        return missing;
    present = true;
    while (!content.empty() && (content.back() == '\n' || content.back() == ' '))
        content.pop_back();
    int32_t value = 0;
    // Zero and negative ids are refused because kill would take them for process groups.
    if (!simdb_parse_int32(content, value) || value <= 0) {
        error = instance.background_path() + ": expected a process id";
        return false;
    }
    pid = value;
    return true;
}

// The one-letter state of /proc/<pid>/stat; '?' when it cannot be read.
static char process_state(pid_t pid)
{
    std::string content, error;
    if (!simdb_read_file("/proc/" + std::to_string(pid) + "/stat", content, error))
        return '?';
    // "pid (comm) S ...": the state follows the last ')'.
    const size_t paren = content.rfind(')');
    // The name may itself hold a ')': in "42 (a) b) S 1" the last one is followed by a space and
    // then S.
    if (paren == std::string::npos || paren + 2 >= content.size())
        return '?';
    return content[paren + 2];
}

bool simdb_process_running(pid_t pid)
{
    if (pid <= 0)
        return false;
    if (kill(pid, 0) != 0 && errno != EPERM)
        return false;
    return process_state(pid) != 'Z';
}

bool simdb_is_background(pid_t pid)
{
    if (!simdb_process_running(pid))
        return false;
    std::string comm, error;
    if (!simdb_read_file("/proc/" + std::to_string(pid) + "/comm", comm, error))
        return false;
    // The kernel ends the name in comm with a newline.
    return comm == std::string(simdb_background_name) + "\n";
}
