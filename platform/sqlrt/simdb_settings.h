#ifndef SIMDB_SETTINGS_H
#define SIMDB_SETTINGS_H

/* The settings file of a simulated instance: availability, and a forced code
   and a hang for each statement kind. */

#include <stdint.h>

#include <string>

/* Statement kinds that a forced code or a hang applies to. */
enum simdb_kind {
    SIMDB_CONNECT,
    SIMDB_RELEASE,
    SIMDB_COMMIT,
    SIMDB_DROP,
    SIMDB_CREATE,
    SIMDB_INSERT,
    SIMDB_UPDATE,
    SIMDB_SYSSTAT_OPEN,
    SIMDB_SYSSTAT_FETCH,
    SIMDB_SYSSTAT_CLOSE,
    SIMDB_ARCHDEST_OPEN,
    SIMDB_ARCHDEST_FETCH,
    SIMDB_ARCHDEST_CLOSE,
    SIMDB_KIND_COUNT
};

/* The kind's name in files and commands ("connect", "sysstat-open", ...). */
const char* simdb_kind_name(simdb_kind kind);
/* The kind named name; false when there is none. */
bool simdb_kind_from_name(const std::string& name, simdb_kind& kind);
/* All names, blank-separated, for usage texts. */
std::string simdb_kind_names();

/* The longest hang, in seconds. */
const double simdb_max_hang = 3600.0;

struct simdb_settings {
    bool up = true;
    int32_t down_code = -1034; /* what a connect gets while down; negative */
    int64_t startup = 1;       /* counts the starts; a connection of an earlier start is lost */
    int32_t fail[SIMDB_KIND_COUNT] = {}; /* 0: none */
    double hang[SIMDB_KIND_COUNT] = {};  /* seconds; 0: none */
};

/* Parses the content of the settings file path (path names it in errors);
   false with "<path>:<line>: <reason>" in error. */
bool simdb_parse_settings(const std::string& path, const std::string& content, simdb_settings& settings,
                          std::string& error);
std::string simdb_format_settings(const simdb_settings& settings);

#endif
