/* hvsim: drives the simulated cluster framework of HVAPI_STATE_DIR for
   tests and the demo. */

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hvapi.h"
#include "hvapi_acts.h"
#include "hvapi_state.h"

namespace {

// Keep in step with the commands that main dispatches and the argument checks in their functions.
const char usage_text[] =
    "usage: hvsim create RESOURCE GROUP\n"
    "       hvsim set RESOURCE GROUP extension NAME string|integer|boolean VALUE\n"
    "       hvsim set RESOURCE GROUP standard NAME VALUE\n"
    "       hvsim unset RESOURCE GROUP extension|standard NAME\n"
    "       hvsim inject open|setstatus|control|get-once CODE\n"
    "       hvsim inject get NAME CODE\n"
    "       hvsim clear open|setstatus|control|get-once\n"
    "       hvsim clear get NAME\n"
    "       hvsim vigilctl-exit STATUS\n"
    "       hvsim events\n"
    "       hvsim act count-restarts SECONDS|off\n"
    "       hvsim act mark-giveover|end-caller on|off\n"
    "       hvsim restarts RESOURCE GROUP\n"
    "The state folder is the one that HVAPI_STATE_DIR names.\n";

// Returns the exit status 2 for a wrong command line, so a command can end with "return
// usage(...)". fail does the same with 1 for work that could not be done.
int usage(const std::string& problem)
{
    hvsim::report("hvsim", problem);
    fputs(usage_text, stderr);
    return 2;
}

int fail(const std::string& problem)
{
    hvsim::report("hvsim", problem);
    return 1;
}

bool make_folder(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && hvsim::is_folder(path)))
        return true;
    hvsim::report("hvsim", "cannot create " + path + ": " + strerror(errno));
    return false;
}

bool get_state_dir(std::string* dir)
{
    // *dir is set only when this gives true.
    if (hvsim::state_dir(dir) == HVAPI_OK)
        return true;
    hvsim::report("hvsim", "HVAPI_STATE_DIR is unset or does not name a folder");
    return false;
}

/* The property file of an existing resource. */
bool existing_resource(const std::string& dir, const char* resource, const char* group, std::string* path)
{
    // The names come from argv and are not null, so they can go into the message even when
    // find_resource refuses them.
    const int rc = hvsim::find_resource(dir, resource, group);
    if (rc != HVAPI_OK) {
        hvsim::report("hvsim", std::string("resource ") + resource + " of group " + group + ": " +
                                   hvapi_strerror(rc));
        return false;
    }
    *path = hvsim::resource_file(dir, group, resource);
    return true;
}

int create(const char* resource, const char* group)
{
    if (!hvsim::valid_name(resource) || !hvsim::valid_name(group))
        return usage("resource and group names must be non-empty, without \"/\", and not \".\" or \"..\"");
    // The variable is read directly because get_state_dir refuses a folder that does not exist
    // yet, while create has to be able to make it.
    const char* value = getenv("HVAPI_STATE_DIR");
    if (value == nullptr || *value == '\0')
        return fail("HVAPI_STATE_DIR is unset");
    const std::string dir = value;
    // The order is from parent to child, as mkdir creates just the last component of a path.
    // Existing folders pass, so further resources can be added to a group.
    if (!make_folder(dir) || !make_folder(dir + "/groups") || !make_folder(hvsim::group_folder(dir, group)))
        return 1;
    const std::string path = hvsim::resource_file(dir, group, resource);
    struct stat st;
    // replace_file would overwrite an existing file without asking, and its properties would be
    // lost.
    if (stat(path.c_str(), &st) == 0)
        return fail("resource " + std::string(resource) + " of group " + group + " exists already");
    // An empty file is a valid resource that has no properties yet.
    return hvsim::replace_file(path, "") == HVAPI_OK ? 0 : 1;
}

/* set and unset: line is the new property line, or empty to remove it. */
int edit(const char* resource, const char* group, bool standard, const std::string& name, const std::string& line)
{
    std::string dir, path;
    if (!get_state_dir(&dir) || !existing_resource(dir, resource, group, &path))
        return 1;
    std::vector<std::string> lines;
    std::vector<hvsim::property> properties;
    // The whole file has to parse before it is edited. One malformed line or a property defined
    // twice blocks set and unset alike, until the file is repaired by other means.
    if (hvsim::read_properties(path, &lines, &properties) != HVAPI_OK)
        return fail("the property file was left unchanged");
    // p->line indexes lines, because both vectors come from the same read. It stays valid for the
    // single change made below.
    const hvsim::property* p = hvsim::find_property(properties, standard, name);
    if (line.empty()) {
        if (p == nullptr)
            return fail(std::string("no ") + (standard ? "standard" : "extension") + " property " + name);
        // Working on the raw lines keeps comments, blank lines and the order of the other
        // properties as they were.
        lines.erase(lines.begin() + static_cast<long>(p->line));
    } else if (p != nullptr) {
        // A property that exists is replaced where it stands; a new one goes to the end of the
        // file.
        lines[p->line] = line;
    } else {
        lines.push_back(line);
    }
    // A newline follows each line, so a file whose last line had none gets one.
    std::string content;
    for (const std::string& l : lines)
        content += l + "\n";
    return hvsim::replace_file(path, content) == HVAPI_OK ? 0 : 1;
}

int set(int argc, char** argv)
{
    // set RESOURCE GROUP extension NAME TYPE VALUE | set RESOURCE GROUP standard NAME VALUE
    if (argc < 6)
        return usage("set: too few arguments");
    const std::string kind = argv[4];
    std::string line;
    if (kind == "extension") {
        if (argc != 8)
            return usage("set extension: expected NAME TYPE VALUE");
        // "set db g1 extension Port integer 80" gives the line "extension Port integer 80".
        line = std::string("extension ") + argv[5] + " " + argv[6] + " " + argv[7];
    } else if (kind == "standard") {
        if (argc != 7)
            return usage("set standard: expected NAME VALUE");
        // The user gives no type here, since parse_line accepts integers alone for standard
        // properties.
        line = std::string("standard ") + argv[5] + " integer " + argv[6];
    } else {
        return usage("set: the kind is \"extension\" or \"standard\"");
    }
    const std::string name = argv[5];
    // A blank would shift the fields when the line is parsed: the name "My Port" would be read as
    // the name "My" with the type "Port".
    if (name.empty() || name.find_first_of(" \t\n") != std::string::npos)
        return usage("set: a property name is not empty and holds no blank");
    // A newline in the value would turn one property into two lines of the file.
    if (line.find('\n') != std::string::npos)
        return usage("set: a value holds no newline");
    hvsim::property p;
    bool is_property = false;
    std::string problem;
    // The line is checked with the parser that will read it back, so an unknown type or an integer
    // such as "80x" is refused before the file is touched.
    if (!hvsim::parse_line(line, &p, &is_property, &problem) || !is_property)
        return usage("set: " + problem);
    return edit(argv[2], argv[3], p.standard, p.name, line);
}

int unset(int argc, char** argv)
{
    if (argc != 6)
        return usage("unset: expected RESOURCE GROUP extension|standard NAME");
    const std::string kind = argv[4];
    if (kind != "extension" && kind != "standard")
        return usage("unset: the kind is \"extension\" or \"standard\"");
    if (*argv[5] == '\0')
        return usage("unset: empty property name");
    // The empty line is what tells edit to remove the property instead of setting it.
    return edit(argv[2], argv[3], kind == "standard", argv[5], "");
}

/* The fault file that inject and clear name, from argv[2] on; *used is
   the number of arguments it took. */
bool fault_path(const std::string& dir, int argc, char** argv, std::string* path, int* used)
{
    // argv[2] is read next, so it has to exist.
    if (argc < 3)
        return false;
    const std::string what = argv[2];
    if (what == "open" || what == "setstatus" || what == "control" || what == "get-once") {
        *path = hvsim::fault_file(dir, what);
        *used = 1;
        return true;
    }
    // The property name becomes a file name in faults/get/, so it must be usable as one path
    // component.
    if (what == "get" && argc >= 4 && hvsim::valid_name(argv[3])) {
        *path = hvsim::property_fault_file(dir, argv[3]);
        *used = 2;
        return true;
    }
    return false;
}

int inject(int argc, char** argv)
{
    std::string dir;
    // The folder is needed to build the path, so a missing one gives status 1 before wrong
    // arguments can give 2.
    if (!get_state_dir(&dir))
        return 1;
    std::string path;
    int used = 0;
    if (!fault_path(dir, argc, argv, &path, &used))
        return usage("inject: expected open|setstatus|control|get-once CODE or get NAME CODE");
    int code = 0;
    // "inject open 5" has used 1, argc 4 and its code in argv[3]; "inject get NAME 5" has used 2,
    // argc 5 and its code in argv[4]. The test of argc must come first, as it keeps the index
    // within argv.
    if (argc != 3 + used || !hvsim::parse_int(argv[2 + used], &code))
        return usage("inject: expected one decimal CODE");
    // used is 2 only for a fault of one property, which needs the inner folder as well, created
    // after its parent.
    if (!make_folder(dir + "/faults") || (used == 2 && !make_folder(dir + "/faults/get")))
        return 1;
    // The parsed number is written rather than the argument, so "+07" is stored as 7.
    return hvsim::replace_file(path, std::to_string(code) + "\n") == HVAPI_OK ? 0 : 1;
}

int clear(int argc, char** argv)
{
    std::string dir;
    if (!get_state_dir(&dir))
        return 1;
    std::string path;
    int used = 0;
    // No code follows here, so the count is one less than for inject: "clear open" has argc 3,
    // "clear get NAME" has 4.
    if (!fault_path(dir, argc, argv, &path, &used) || argc != 2 + used)
        return usage("clear: expected open|setstatus|control|get-once or get NAME");
    // Clearing a fault that is not set succeeds, so the command can be repeated; a missing faults
    // folder gives ENOENT too.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail("cannot remove " + path + ": " + strerror(errno));
    return 0;
}

int vigilctl_exit(int argc, char** argv)
{
    int status = 0;
    // An exit status has 8 bits, hence the range. status is compared only after parse_int has
    // accepted the text.
    if (argc != 3 || !hvsim::parse_int(argv[2], &status) || status < 0 || status > 255)
        return usage("vigilctl-exit: expected one STATUS from 0 to 255");
    std::string dir;
    if (!get_state_dir(&dir))
        return 1;
    return hvsim::replace_file(dir + "/vigilctl.status", std::to_string(status) + "\n") == HVAPI_OK ? 0 : 1;
}

int events(int argc)
{
    if (argc != 2)
        return usage("events: no arguments expected");
    std::string dir;
    if (!get_state_dir(&dir))
        return 1;
    std::string content;
    bool exists = false;
    // A missing log counts as no events: content is empty, nothing is printed and the status is 0.
    if (hvsim::read_whole_file(hvsim::events_file(dir), &content, &exists) != HVAPI_OK)
        return 1;
    // stdout is buffered, so a full disk or closed pipe may show up only at the flush. Without it
    // the command could report success for lost output.
    if (fwrite(content.data(), 1, content.size(), stdout) != content.size() || fflush(stdout) != 0)
        return fail(std::string("cannot write the events: ") + strerror(errno));
    return 0;
}

/* act NAME SETTING: turns one of the framework's acts on or off. */
int act(int argc, char** argv)
{
    if (argc != 4)
        return usage("act: expected count-restarts SECONDS|off or mark-giveover|end-caller on|off");
    const std::string name = argv[2];
    const std::string setting = argv[3];
    // Stays empty for mark-giveover and end-caller, whose files count by existing; read_acts does
    // not open them.
    std::string content;
    if (name == "count-restarts") {
        int seconds = 0;
        // For "off" the parser is skipped and seconds stays 0, but no file is written with it, as
        // "off" returns further down.
        if (setting != "off" && (!hvsim::parse_int(setting, &seconds) || seconds <= 0))
            return usage("act count-restarts: expected a number of seconds above 0, or off");
        content = std::to_string(seconds) + "\n";
    } else if (name == "mark-giveover" || name == "end-caller") {
        if (setting != "on" && setting != "off")
            return usage("act " + name + ": expected on or off");
    } else {
        return usage("act: expected count-restarts, mark-giveover or end-caller");
    }
    std::string dir;
    if (!get_state_dir(&dir))
        return 1;
    const std::string path = hvsim::act_file(dir, name);
    // Off is the absence of the file, so it is removed. If it or the whole acts folder is missing,
    // the switch is off already and that is a success.
    if (setting == "off") {
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            return fail("cannot remove " + path + ": " + strerror(errno));
        return 0;
    }
    if (!make_folder(dir + "/acts"))
        return 1;
    return hvsim::replace_file(path, content) == HVAPI_OK ? 0 : 1;
}

/* restarts RESOURCE GROUP: the two restart counts, as the monitor reads them. */
int restarts(int argc, char** argv)
{
    if (argc != 4)
        return usage("restarts: expected RESOURCE GROUP");
    hvapi_resource_handle handle = nullptr;
    // The counts are asked for through the library calls and not computed here from the history
    // files.
    int rc = hvapi_resource_open(argv[2], argv[3], &handle);
    if (rc != HVAPI_OK)
        return fail(std::string("resource ") + argv[2] + " of group " + argv[3] + ": " + hvapi_strerror(rc));
    // The text is collected first and printed once both counts are known, so a failure on the
    // second prints no half answer.
    std::string text;
    for (const char* name : {"Num_rg_restarts", "Num_resource_restarts"}) {
        int count = 0;
        rc = hvapi_resource_get(handle, name, &count);
        if (rc != HVAPI_OK)
            break;
        text += std::string(name) + " " + std::to_string(count) + "\n";
    }
    // The close stands before the test of rc, so the handle is released on success and on failure.
    // rc still holds the result of the last get.
    hvapi_resource_close(handle);
    if (rc != HVAPI_OK)
        return fail(std::string("cannot read the restart counts: ") + hvapi_strerror(rc));
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0)
        return fail(std::string("cannot write the counts: ") + strerror(errno));
    return 0;
}

} // namespace

// Picks the command by argv[1] and returns its result as the exit status: 0 done, 1 failed, 2
// wrong usage. Most commands get the whole argv and check their own count, with their arguments
// starting at argv[2]; the count for create is checked here because it takes just the two names.
int main(int argc, char** argv)
{
    if (argc < 2)
        return usage("no command");
    const std::string command = argv[1];
    if (command == "create") {
        if (argc != 4)
            return usage("create: expected RESOURCE GROUP");
        return create(argv[2], argv[3]);
    }
    if (command == "set")
        return set(argc, argv);
    if (command == "unset")
        return unset(argc, argv);
    if (command == "inject")
        return inject(argc, argv);
    if (command == "clear")
        return clear(argc, argv);
    if (command == "vigilctl-exit")
        return vigilctl_exit(argc, argv);
    if (command == "events")
        return events(argc);
    if (command == "act")
        return act(argc, argv);
    if (command == "restarts")
        return restarts(argc, argv);
    return usage("unknown command " + command);
}
