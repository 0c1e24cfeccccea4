#include "simdb_settings.h"

#include <vector>

#include "simdb_text.h"

static const char* const kind_names[SIMDB_KIND_COUNT] = {
    "connect",       "release",        "commit",         "drop",          "create",
    "insert",        "update",         "sysstat-open",   "sysstat-fetch", "sysstat-close",
    "archdest-open", "archdest-fetch", "archdest-close",
};

const char* simdb_kind_name(simdb_kind kind)
{
    return kind >= 0 && kind < SIMDB_KIND_COUNT ? kind_names[kind] : "?";
}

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

bool simdb_parse_settings(const std::string& path, const std::string& content, simdb_settings& settings,
                          std::string& error)
{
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
            if (w.size() != 3 || !simdb_kind_from_name(w[1], kind)) {
                error = simdb_line_prefix(path, n) + "expected \"" + key + " <kind> <" + (key == "fail" ? "code" : "seconds") +
                        ">\", kind one of: " + simdb_kind_names();
                return false;
            }
            if (key == "fail") {
                if (!simdb_parse_int32(w[2], settings.fail[kind])) {
                    error = simdb_line_prefix(path, n) + "bad code '" + w[2] + "' (a 32-bit integer)";
                    return false;
                }
            } else {
                double seconds = 0;
                if (!simdb_parse_double(w[2], seconds) || seconds < 0 || seconds > simdb_max_hang) {
                    error = simdb_line_prefix(path, n) + "bad seconds '" + w[2] + "' (0 to " + simdb_format_double(simdb_max_hang) +
                            ")";
                    return false;
                }
                settings.hang[kind] = seconds;
            }
        } else {
            error = simdb_line_prefix(path, n) + "unknown setting '" + key + "'";
            return false;
        }
    }
    return true;
}

std::string simdb_format_settings(const simdb_settings& settings)
{
    std::string text = "# Simulated instance; change it with simdbctl.\n";
    text += std::string("state ") + (settings.up ? "up" : "down") + "\n";
    text += "down-code " + std::to_string(settings.down_code) + "\n";
    text += "startup " + std::to_string(settings.startup) + "\n";
    for (int i = 0; i < SIMDB_KIND_COUNT; ++i) {
        if (settings.fail[i] != 0)
            text += std::string("fail ") + kind_names[i] + " " + std::to_string(settings.fail[i]) + "\n";
    }
    for (int i = 0; i < SIMDB_KIND_COUNT; ++i) {
        if (settings.hang[i] != 0)
            text += std::string("hang ") + kind_names[i] + " " + simdb_format_double(settings.hang[i]) + "\n";
    }
    return text;
}
