/*
 * Maps a simulated instance to files in its folder, one load and save pair for each kind of data.
 * A load reads the whole file and hands its text to the matching parser; a save formats the whole
 * value and replaces the file. The object holds just the folder's path, so two objects for one
 * folder see each other's changes at the next load. Loads and saves take no lock, so a caller that
 * loads, changes and saves must hold a simdb_lock throughout or lose a change made in between.
 * Only create takes the lock itself.
 */
#include "simdb_instance.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "simdb_file.h"

// Looks at the variable alone: whether the folder holds an instance shows at load_settings.
bool simdb_instance::from_environment(simdb_instance& instance, std::string& error)
{
    const char* dir = getenv("SIMDB_DIR");
    if (dir == nullptr || *dir == '\0') {
        error = "SIMDB_DIR is not set: it names the folder of the simulated instance";
        return false;
    }
    instance = simdb_instance(dir);
    return true;
}

static bool make_folder(const std::string& path, std::string& error)
{
    if (mkdir(path.c_str(), 0755) == 0)
        return true;
    // A folder that is already there counts as success, so create can go on in an existing folder.
    // stat follows links, so a link to a folder passes as well.
    if (errno == EEXIST) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        error = path + ": exists and is not a folder";
        return false;
    }
    error = simdb_errno_text(path);
    return false;
}

// The default rows: the eleven activity counters that the monitor sums, and
// two that it does not look at.
static std::vector<simdb_sysstat_row> default_sysstat()
{
    return {
        {0, "logons cumulative", 12},
        {1, "logons current", 5},
        {6, "user commits", 120},
        {7, "user rollbacks", 3},
        {9, "session logical reads", 48210},
        {40, "physical reads", 1530},
        {44, "physical writes", 870},
        {50, "db block changes", 9120},
        {115, "redo size", 1048576},
        {210, "sorts (memory)", 640},
        {211, "sorts (disk)", 2},
        {280, "parse count (total)", 2300},
        {281, "parse count (hard)", 140},
    };
}

// A run that failed before the settings were written can be repeated: the folders are accepted as
// they are, the rows are replaced and the logs keep their content.
bool simdb_instance::create(const std::string& dir, std::string& error)
{
    if (!make_folder(dir, error))
        return false;
    char resolved[PATH_MAX];
    // Needs the folder to exist, hence after make_folder. The absolute path matters because it is
    // stored in the archive destination, which must stay right for a process started in another
    // folder.
    if (realpath(dir.c_str(), resolved) == nullptr) {
        error = simdb_errno_text(dir);
        return false;
    }
    const simdb_instance instance(resolved);
    struct stat st;
    if (stat(instance.settings_path().c_str(), &st) == 0) {
        error = instance.folder() + ": already holds a simulated instance";
        return false;
    }
    simdb_lock lock;
    // The lock file lies inside the instance folder. The tables folder is made here, since
    // save_table does not make it.
    if (!lock.acquire(instance.folder(), error) || !make_folder(instance.tables_path(), error) ||
        !make_folder(instance.folder() + "/arch", error))
        return false;
    simdb_archdest_row dest;
    dest.status = "VALID";
    dest.target = "PRIMARY";
    dest.destination = instance.folder() + "/arch";
    // Appending nothing creates the two logs empty without cutting existing ones.
    if (!instance.save_sysstat(default_sysstat(), error) || !instance.save_archdest({dest}, error) ||
        !simdb_append_file(instance.log_path(), "", error) || !simdb_append_file(instance.alert_path(), "", error))
        return false;
    // The settings file last: its presence marks a complete instance.
    return instance.save_settings(simdb_settings(), error);
}

bool simdb_instance::load_settings(simdb_settings& settings, std::string& error) const
{
    std::string content;
    bool missing = false;
    // Unlike the other loads, a missing file is a failure here, and its message replaces the plain
    // errno text.
    if (!simdb_read_file(settings_path(), content, error, &missing)) {
        if (missing)
            error = dir + ": not a simulated instance (no settings file; make one with simdbctl create)";
        return false;
    }
    return simdb_parse_settings(settings_path(), content, settings, error);
}

bool simdb_instance::save_settings(const simdb_settings& settings, std::string& error) const
{
    return simdb_write_file(settings_path(), simdb_format_settings(settings), 0644, error);
}

// Three outcomes: true with present false for no file, true with present true for a parsed login,
// and false for an unreadable or malformed file.
bool simdb_instance::load_login(simdb_login& login, bool& present, std::string& error) const
{
    std::string content;
    bool missing = false;
    present = false;
    if (!simdb_read_file(login_path(), content, error, &missing))
        return missing;
    present = true;
    return simdb_parse_login(login_path(), content, login, error);
}

bool simdb_instance::save_login(const simdb_login& login, std::string& error) const
{
    // Mode 0600 keeps the salt and digest readable by the owner only; the other files use 0644.
    return simdb_write_file(login_path(), simdb_format_login(login), 0600, error);
}

bool simdb_instance::load_sysstat(std::vector<simdb_sysstat_row>& rows, std::string& error) const
{
    std::string content;
    bool missing = false;
    // Cleared before the read, so that a missing file yields no rows instead of those the caller
    // passed in.
    rows.clear();
    if (!simdb_read_file(sysstat_path(), content, error, &missing))
        return missing;
    return simdb_parse_sysstat(sysstat_path(), content, rows, error);
}

bool simdb_instance::save_sysstat(const std::vector<simdb_sysstat_row>& rows, std::string& error) const
{
    return simdb_write_file(sysstat_path(), simdb_format_sysstat(rows), 0644, error);
}

// Returns true for a missing file even though error is then filled, so go by the result and not by
// error.
bool simdb_instance::load_archdest(std::vector<simdb_archdest_row>& rows, std::string& error) const
{
    std::string content;
    bool missing = false;
    rows.clear();
    if (!simdb_read_file(archdest_path(), content, error, &missing))
        return missing;
    return simdb_parse_archdest(archdest_path(), content, rows, error);
}

bool simdb_instance::save_archdest(const std::vector<simdb_archdest_row>& rows, std::string& error) const
{
    return simdb_write_file(archdest_path(), simdb_format_archdest(rows), 0644, error);
}

// The name becomes the file name unchanged, so it must be a single path component. When parsing
// fails, exists is already true and the result is false.
bool simdb_instance::load_table(const std::string& name, simdb_table& table, bool& exists, std::string& error) const
{
    const std::string path = tables_path() + "/" + name;
    std::string content;
    bool missing = false;
    exists = false;
    if (!simdb_read_file(path, content, error, &missing))
        return missing;
    exists = true;
    return simdb_parse_table(path, content, table, error);
}

bool simdb_instance::save_table(const std::string& name, const simdb_table& table, std::string& error) const
{
    return simdb_write_file(tables_path() + "/" + name, simdb_format_table(table), 0644, error);
}

// A missing table is an error here, as missing_ok is false.
bool simdb_instance::drop_table(const std::string& name, std::string& error) const
{
    return simdb_remove_file(tables_path() + "/" + name, false, error);
}

// The line and its newline go out as one text, so line itself should hold no newline if an entry
// is to stay on one line.
bool simdb_instance::append_log(const std::string& line, std::string& error) const
{
    return simdb_append_file(log_path(), line + "\n", error);
}
