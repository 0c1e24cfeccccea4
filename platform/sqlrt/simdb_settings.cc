/*
 * Reads and writes the settings text of an instance and hands out the codes it forces on
 * statements. Parsing starts from the defaults of simdb_settings and formatting leaves out
 * optional entries that still have them, so the two fit together only while they agree on those
 * defaults. One name table links the statement kinds to their spelling in the file, and the kind
 * is also the index into the fail and hang arrays. Taking a forced code may count down an n-th
 * setting in memory, which the caller then has to save.
 */
#include "simdb_settings.h"

#include <vector>

#include "simdb_text.h"

// Indexed by simdb_kind, so the order must follow the enum. The names also appear in settings
// files, and a renamed kind makes existing lines with the old name fail to parse.
static const char* const kind_names[SIMDB_KIND_COUNT] = {
    "connect",       "release",        "commit",         "drop",          "create",
    "insert",        "update",         "sysstat-open",   "sysstat-fetch", "sysstat-close",
    "archdest-open", "archdest-fetch", "archdest-close",
};

// A value outside the enum's kinds, SIMDB_KIND_COUNT included, gives "?" instead of reading past
// the table.
const char* simdb_kind_name(simdb_kind kind)
{
    return kind >= 0 && kind < SIMDB_KIND_COUNT ? kind_names[kind] : "?";
}

// The name must match exactly, and kind is left alone when nothing matches.
bool simdb_kind_from_name(const std::string& name, simdb_kind& kind)
{
    for (int i = 0; i < SIMDB_KIND_COUNT; ++i) {
        if (name == kind_names[i]) {
            kind = static_cast<simdb_kind>(i);
            return true;
        }
    }
    return false;
}

std::string simdb_kind_names()
{
    std::string names;
    for (int i = 0; i < SIMDB_KIND_COUNT; ++i) {
        if (i > 0)
            names += ' ';
        names += kind_names[i];
    }
    return names;
}

// A number outside the range has already been stored in seconds when this returns false, so
// callers must go by the result. A NaN would fail both comparisons.
bool simdb_parse_seconds(const std::string& text, double& seconds)
{
    return simdb_parse_double(text, seconds) && seconds >= 0 && seconds <= simdb_max_hang;
}

// Seconds of a settings line, with the line's error.
static bool parse_seconds(const std::string& path, size_t n, const std::string& text, double& seconds,
                          std::string& error)
{
    if (!simdb_parse_seconds(text, seconds)) {
        error = simdb_line_prefix(path, n) + "bad seconds '" + text + "' (0 to " + simdb_format_double(simdb_max_hang) + ")";
        return false;
    }
    return true;
}

bool simdb_parse_settings(const std::string& path, const std::string& content, simdb_settings& settings,
                          std::string& error)
{
    // Settings that the file does not mention keep their defaults. After an error the struct holds
    // the lines read so far.
    settings = simdb_settings();
    const std::vector<std::string> lines = simdb_split_lines(content);
    for (size_t n = 0; n < lines.size(); ++n) {
        if (simdb_is_comment(lines[n]))
            continue;
        const std::vector<std::string> w = simdb_split_words(lines[n]);
        const std::string& key = w[0];
        if (key == "state") {
            if (w.size() != 2 || (w[1] != "up" && w[1] != "down")) {
                error = simdb_line_prefix(path, n) + "expected \"state up\" or \"state down\"";
                return false;
            }
            settings.up = w[1] == "up";
        } else if (key == "down-code") {
            // A connect to a stopped instance returns this code as its result, so 0 would report
            // success without a connection.
            if (w.size() != 2 || !simdb_parse_int32(w[1], settings.down_code) || settings.down_code >= 0) {
                error = simdb_line_prefix(path, n) + "expected \"down-code <negative code>\"";
                return false;
            }
        } else if (key == "startup") {
            if (w.size() != 2 || !simdb_parse_int64(w[1], settings.startup) || settings.startup < 1) {
                error = simdb_line_prefix(path, n) + "expected \"startup <count from 1>\"";
                return false;
            }
        } else if (key == "fail" || key == "hang") {
            simdb_kind kind = SIMDB_CONNECT;
            const bool fail = key == "fail";
            // Both keys share this check: hang takes exactly three words, fail three or four.
            // "fail commit -5 2" sets fail[SIMDB_COMMIT] to -5 and its n-th to 2.
            if (w.size() < 3 || w.size() > (fail ? 4u : 3u) || !simdb_kind_from_name(w[1], kind)) {
                error = simdb_line_prefix(path, n) + "expected \"" + key + " <kind> " +
                        (fail ? "<code> [<n-th>]" : "<seconds>") + "\", kind one of: " + simdb_kind_names();
                return false;
            }
            if (fail) {
                // A code of 0 is accepted and forces nothing.
                if (!simdb_parse_int32(w[2], settings.fail[kind])) {
                    error = simdb_line_prefix(path, n) + "bad code '" + w[2] + "' (a 32-bit integer)";
                    return false;
                }
                // The count starts at 1, the very next statement, because a stored 0 means every
                // statement of the kind.
                if (w.size() == 4 && (!simdb_parse_int32(w[3], settings.fail_nth[kind]) || settings.fail_nth[kind] < 1)) {
                    error = simdb_line_prefix(path, n) + "bad n-th '" + w[3] + "' (a count from 1)";
                    return false;
                }
            } else if (!parse_seconds(path, n, w[2], settings.hang[kind], error)) {
                return false;
            }
        } else if (key == "dbalive-delay") {
            if (w.size() != 2) {
                error = simdb_line_prefix(path, n) + "expected \"dbalive-delay <seconds>\"";
                return false;
            }
            if (!parse_seconds(path, n, w[1], settings.dbalive_delay, error))
                return false;
        } else if (key == "dbalive-exit") {
            // Checked in a local first, since -1 in the settings is reserved for the usual exit
            // status and must not come from the file.
            int32_t status = 0;
            if (w.size() != 2 || !simdb_parse_int32(w[1], status) || status < 0 || status > 255) {
                error = simdb_line_prefix(path, n) + "expected \"dbalive-exit <status 0 to 255>\"";
                return false;
            }
            settings.dbalive_exit = status;
        } else {
            // An unknown key is an error, so a misspelled setting does not pass silently as a
            // default.
            error = simdb_line_prefix(path, n) + "unknown setting '" + key + "'";
            return false;
        }
    }
    return true;
}

// Comments of a parsed file are lost when its settings are written again, as the struct does not
// hold them.
std::string simdb_format_settings(const simdb_settings& settings)
{
    std::string text = "# Simulated instance; change it with simdbctl.\n";
    text += std::string("state ") + (settings.up ? "up" : "down") + "\n";
    text += "down-code " + std::to_string(settings.down_code) + "\n";
    text += "startup " + std::to_string(settings.startup) + "\n";
    for (int i = 0; i < SIMDB_KIND_COUNT; ++i) {
        // A kind without a code gets no line, whatever its n-th field holds.
        if (settings.fail[i] == 0)
            continue;
        text += std::string("fail ") + kind_names[i] + " " + std::to_string(settings.fail[i]);
        if (settings.fail_nth[i] != 0)
            text += " " + std::to_string(settings.fail_nth[i]);
        text += "\n";
    }
    for (int i = 0; i < SIMDB_KIND_COUNT; ++i) {
        if (settings.hang[i] != 0)
            text += std::string("hang ") + kind_names[i] + " " + simdb_format_double(settings.hang[i]) + "\n";
    }
    if (settings.dbalive_delay != 0)
        text += "dbalive-delay " + simdb_format_double(settings.dbalive_delay) + "\n";
    // Unlike the other optional entries this one tests for 0 or more, because 0 is an exit status
    // that can be set.
    if (settings.dbalive_exit >= 0)
        text += "dbalive-exit " + std::to_string(settings.dbalive_exit) + "\n";
    return text;
}

// With code -5 and n-th 3, the first two calls lower the count to 2 and 1 and return 0, the third
// returns -5 and clears the setting, and a fourth finds nothing. changed is true for the first
// three, so each of them has to be saved.
int32_t simdb_take_forced_code(simdb_settings& settings, simdb_kind kind, bool& changed)
{
    changed = false;
    const int32_t code = settings.fail[kind];
    // No code, or one that holds for every statement: nothing is counted, so nothing needs saving.
    if (code == 0 || settings.fail_nth[kind] == 0)
        return code;
    changed = true;
    if (--settings.fail_nth[kind] > 0)
        return 0;
    // The count is now 0, which would mean every statement if the code stayed set.
    settings.fail[kind] = 0; // the n-th statement: once
    return code;
}
