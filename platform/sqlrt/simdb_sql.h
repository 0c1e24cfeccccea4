#ifndef SIMDB_SQL_H
#define SIMDB_SQL_H

/* The SQL that the simulated instance understands: the two queries of the
   monitor's cursors, and drop, create, insert and update of a one-column
   table. Keywords and names are case-insensitive; blanks between words are
   free. */

#include <string>

#include "simdb_settings.h"

enum simdb_view {
    SIMDB_VIEW_NONE,
    SIMDB_VIEW_SYSSTAT, /* select statistic#, name, value from V$SYSSTAT order by statistic# */
    SIMDB_VIEW_ARCHDEST /* select status, destination, error from v$archive_dest
                           where (status<>'INACTIVE' and target='PRIMARY') */
};

/* The view whose query text is; SIMDB_VIEW_NONE for any other text. */
simdb_view simdb_query_view(const std::string& text);

struct simdb_sql_command {
    simdb_kind kind = SIMDB_DROP; /* SIMDB_DROP, SIMDB_CREATE, SIMDB_INSERT or SIMDB_UPDATE */
    std::string table;            /* upper case */
    std::string column;           /* upper case; create, insert, update */
    std::string type;             /* upper case; create */
    std::string value;            /* a number; insert, update */
};

/* The kind that the text's first word names; false for another word. */
bool simdb_sql_kind(const std::string& text, simdb_kind& kind);

/* Parses one of:
       drop table T
       create table T ( C TYPE )
       insert into T ( C ) values ( N )
       update T set C = N
   false when text is none of these. */
bool simdb_parse_sql(const std::string& text, simdb_sql_command& command);

#endif
