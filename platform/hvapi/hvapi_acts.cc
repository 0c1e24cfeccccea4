/*
 * Keeps the framework's switches and restart histories as plain files below the state folder.
 * read_acts turns the files of acts/ into an acts value, and act_on_request uses that value to
 * decide whether a request leaves a time-stamped line in a file of its group. count_restarts later
 * reads the restart lines back and counts those inside the window, so the format written by the
 * one must stay the format parsed by the other. Nothing is kept in memory between calls.
 */
#include "hvapi_acts.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "hvapi.h"
#include "hvapi_state.h"

namespace hvsim {

namespace {

/* Whether path exists: HVAPI_OK, or HVAPI_ERR_IO (reported). */
int file_present(const std::string& path, bool* present)
{
    struct stat st;
    *present = stat(path.c_str(), &st) == 0;
    // ENOENT alone means absent. Any other failure, such as a denied search permission, is an
    // error, so that a switch is not silently taken as off.
    if (!*present && errno != ENOENT) {
        report("hvapi", "cannot look at " + path + ": " + strerror(errno));
        return HVAPI_ERR_IO;
    }
    return HVAPI_OK;
}

int make_folder(const std::string& path)
{
    // EEXIST is fine when the path is a folder, so two processes that create it at the same time
    // both succeed. A plain file of that name is still an error.
    if (mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && is_folder(path)))
        return HVAPI_OK;
    report("hvapi", "cannot create " + path + ": " + strerror(errno));
    return HVAPI_ERR_IO;
}

/* Appends line to file in folder, creating the folder when it is missing. */
int append_to(const std::string& folder, const std::string& file, const std::string& line)
{
    const int rc = make_folder(folder);
    return rc != HVAPI_OK ? rc : append_line(file, line);
}

/* A time as time_stamp writes it ("1714567890.123") in milliseconds. */
bool parse_time(const std::string& text, long long* ms)
{
    const size_t point = text.find('.');
    // Exactly three characters must follow the point and at most 12 may precede it, so the result
    // has at most 15 digits and cannot overflow. "1714567890.123" has its point at 10 and a size
    // of 14.
    if (point == std::string::npos || point == 0 || point > 12 || text.size() != point + 4)
        return false;
    long long value = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == point)
            continue;
        if (text[i] < '0' || text[i] > '9')
            return false;
        // With the point skipped, seconds and milliseconds run together as one number:
        // "1714567890.123" gives 1714567890123.
        value = value * 10 + (text[i] - '0');
    }
    *ms = value;
    return true;
}

} // namespace

std::string act_file(const std::string& dir, const std::string& name)
{
    return dir + "/acts/" + name;
}

std::string restarts_file(const std::string& dir, const std::string& group)
{
    return dir + "/restarts/" + group;
}

std::string given_over_file(const std::string& dir, const std::string& group)
{
    return dir + "/given-over/" + group;
}

int read_acts(const std::string& dir, acts* out)
{
    *out = acts();
    const std::string window_path = act_file(dir, "count-restarts");
    std::string text;
    bool exists = false;
    int rc = read_whole_file(window_path, &text, &exists);
    if (rc != HVAPI_OK)
        return rc;
    if (exists) {
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        // An existing file must hold a positive number, since 0 in restart_window already stands
        // for not counting. One final newline is dropped before, so "60\n" gives 60.
        if (!parse_int(text, &out->restart_window) || out->restart_window <= 0) {
            report("hvapi", window_path + ": not a number of seconds above 0");
            return HVAPI_ERR_BADFILE;
        }
    }
    // These two switches work by existence alone; their content is not read.
    rc = file_present(act_file(dir, "mark-giveover"), &out->mark_giveover);
    if (rc == HVAPI_OK)
        rc = file_present(act_file(dir, "end-caller"), &out->end_caller);
    return rc;
}

int act_on_request(const std::string& dir, const acts& settings, const std::string& tag, const std::string& group,
                   const std::string& resource)
{
    if (tag == "GIVEOVER") {
        if (!settings.mark_giveover)
            return HVAPI_OK;
        return append_to(dir + "/given-over", given_over_file(dir, group),
                         time_stamp() + " " + quote(resource.c_str()));
    }
    if (settings.restart_window == 0)
        return HVAPI_OK;
    // The tag comes before the resource because count_restarts takes the rest of the line as the
    // resource. quote escapes newlines, so one request stays one line.
    return append_to(dir + "/restarts", restarts_file(dir, group),
                     time_stamp() + " " + tag + " " + quote(resource.c_str()));
}

bool is_restart_count(const std::string& name)
{
    return name == "Num_rg_restarts" || name == "Num_resource_restarts";
}

int count_restarts(const std::string& dir, int window, const std::string& name, const std::string& group,
                   const std::string& resource, int* count)
{
    *count = 0;
    const std::string path = restarts_file(dir, group);
    std::string content;
    bool exists = false;
    const int rc = read_whole_file(path, &content, &exists);
    // A group without a history file has had no counted restarts: the result is HVAPI_OK with a
    // count of 0.
    if (rc != HVAPI_OK || !exists)
        return rc;

    // A group restart counts for every resource of the group, a resource
    // restart for its own resource only.
    const bool group_count = name == "Num_rg_restarts";
    const std::string quoted = quote(resource.c_str());
    // The window is widened before the multiplication, as 2147484 seconds or more would overflow
    // an int in milliseconds.
    const long long since = now_ms() - static_cast<long long>(window) * 1000;
    const std::vector<std::string> lines = split_lines(content);
    for (size_t i = 0; i < lines.size(); ++i) {
        // "<time> <tag> <quoted resource>"
        const std::string& line = lines[i];
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
        long long when = 0;
        // A malformed line fails the whole count, even if it would lie outside the window. *count
        // may then hold a partial sum and must not be used.
        if (second == std::string::npos || !parse_time(line.substr(0, first), &when)) {
            report("hvapi", path + ": line " + std::to_string(i + 1) + ": not \"<time> <tag> <resource>\"");
            return HVAPI_ERR_BADFILE;
        }
        // In a line that starts "1714567890.123 RESOURCE_RESTART ", first is 14 and second is 31,
        // so the tag is the 16 characters from 15 on.
        const std::string tag = line.substr(first + 1, second - first - 1);
        const bool counted = group_count ? tag == "RESTART"
                                         : tag == "RESOURCE_RESTART" && line.substr(second + 1) == quoted;
        // The lower bound is exclusive: with a window of 60 and a clock at 100000 ms, since is
        // 40000, so a restart at 40000 is out and one at 40001 is in.
        if (counted && when > since)
            ++*count;
    }
    return HVAPI_OK;
}

} // namespace hvsim
