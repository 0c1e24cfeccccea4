#ifndef LOG_PATTERN_DATABASE_H
#define LOG_PATTERN_DATABASE_H

/* The SCAN_LOG patterns of an action table compiled into one multi-pattern
   database, so that one pass over a cycle's alert-log text finds every
   pattern that occurs in it. Patterns keep the line semantics of regex():
   no match spans two lines. A pattern that the library refuses stays with
   regex(), which the caller then runs for it. */

#include <hs.h>

#include <vector>

#include "action_entry.h"

class log_pattern_database {
public:
    /* Compiles the patterns of entries, in their order; entry i gets id i.
       Each pattern left to regex() is traced once. */
    explicit log_pattern_database(const std::vector<action_entry*>& entries);
    ~log_pattern_database();
    log_pattern_database(const log_pattern_database&) = delete;
    log_pattern_database& operator=(const log_pattern_database&) = delete;

    /* Scans the text up to its terminating NUL. False when the scan could
       not run (then every entry is left to regex() for this text). */
    bool scan(const char* text);

    /* True when the last scan answered for entry i, false when entry i is
       left to regex(). */
    bool answers(size_t i) const { return i < kinds.size() && kinds[i] != own_matcher; }

    /* Entry i's pattern occurs in the last text scanned; for an entry that
       the database answers for. */
    bool matched(size_t i) const { return found[i] != 0; }

    /* The number of patterns that the library compiled. */
    size_t compiled() const { return ids.size(); }

private:
    enum kind : char {
        own_matcher, /* refused by the library, or not a compiled pattern */
        in_database,
        never,       /* can match no line: every match needs a newline */
    };

    void compile(const std::vector<action_entry*>& entries);
    void leave_to_own_matcher(size_t i, const char* reason);
    static int on_match(unsigned id, unsigned long long from, unsigned long long to, unsigned flags,
                        void* context);

    std::vector<const char*> sources; /* the entries' pattern texts, for traces */
    std::vector<kind> kinds;
    std::vector<unsigned> ids; /* entries in the database, in order */
    std::vector<char> found;   /* per entry, by the last scan */
    size_t unfound = 0;        /* database entries not yet found by the scan */
    hs_database_t* database = nullptr;
    hs_scratch_t* scratch = nullptr;
};

#endif
