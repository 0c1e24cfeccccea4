#ifndef SIMDB_SESSION_H
#define SIMDB_SESSION_H

/* The process's side of the simulated instance: its connection and cursors,
   and the execution of one statement against the instance folder. */

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "simdb_instance.h"
#include "simdb_sql.h"
#include "sqlrt.h"

struct simdb_outcome {
    int32_t code = 0;
    std::string message; /* without the "SIMDB-nnnnn: " prefix */
};

class simdb_session {
public:
    simdb_session() = default;
    simdb_session(const simdb_session&) = delete;
    simdb_session& operator=(const simdb_session&) = delete;

    /* Runs one statement and logs it in the instance's statement log. */
    simdb_outcome run(const sql_statement& statement);

private:
    struct cursor {
        simdb_view view = SIMDB_VIEW_NONE;
        bool open = false;
        size_t next = 0;
        std::vector<simdb_sysstat_row> sysstat;
        std::vector<simdb_archdest_row> archdest;
    };
    /* The view a cursor statement reads: its query's, or its open cursor's;
       SIMDB_VIEW_NONE for other statements. */
    simdb_view cursor_view(const sql_statement& statement) const;
    /* forced: the code that the settings force on this statement, 0 for none. */
    simdb_outcome evaluate(const simdb_instance& instance, const simdb_settings& settings,
                           const sql_statement& statement, int32_t forced);
    simdb_outcome connect(const simdb_instance& instance, const simdb_settings& settings,
                          const sql_statement& statement);
    simdb_outcome execute(const simdb_instance& instance, const std::string& text);
    simdb_outcome open(const simdb_instance& instance, const sql_statement& statement);
    simdb_outcome fetch(const sql_statement& statement);
    void drop_connection();

    bool connected = false;
    pid_t owner = 0;     /* the process whose connection and cursors these are */
    int64_t startup = 0; /* the instance start that the connection belongs to */
    std::map<std::string, cursor> cursors;
};

#endif
