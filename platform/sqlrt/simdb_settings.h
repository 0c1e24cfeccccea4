#ifndef SIMDB_SETTINGS_H
#define SIMDB_SETTINGS_H

/* The settings file of a simulated instance: availability, a forced code
   and a hang for each statement kind, and how dbalive behaves. */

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

/* Seconds of a hang or a delay: a number from 0 to simdb_max_hang. */
bool simdb_parse_seconds(const std::string& text, double& seconds);

struct simdb_settings {
    bool up = true;
    int32_t down_code = -1034; /* what a connect gets while down; negative */
    int64_t startup = 1;       /* counts the starts; a connection of an earlier start is lost */
    int32_t fail[SIMDB_KIND_COUNT] = {}; /* 0: none */
    /* 0: fail hits every statement of its kind; n: only the n-th one from
       now, once (counted down by each statement before it). */
    int32_t fail_nth[SIMDB_KIND_COUNT] = {};
    double hang[SIMDB_KIND_COUNT] = {}; /* seconds; 0: none */
    double dbalive_delay = 0;           /* seconds dbalive waits before its output */
    int dbalive_exit = -1;              /* dbalive's exit status; -1: the usual one */
};

/* The code forced on a statement of kind, 0 for none. The statement counts
   against an n-th setting: changed is then set, and the settings must be
   saved before the lock is released. */
int32_t simdb_take_forced_code(simdb_settings& settings, simdb_kind kind, bool& changed);

/* Parses the content of the settings file path (path names it in errors);
   false with "<path>:<line>: <reason>" in error. */
bool simdb_parse_settings(const std::string& path, const std::string& content, simdb_settings& settings,
                          std::string& error);
std::string simdb_format_settings(const simdb_settings& settings);

#endif
