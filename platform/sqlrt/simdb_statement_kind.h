#ifndef SIMDB_STATEMENT_KIND_H
#define SIMDB_STATEMENT_KIND_H

/* Which statement kind of the settings a statement is, the kind that its
   forced code and its hang are looked up by. */

#include "simdb_settings.h"
#include "simdb_sql.h"
#include "sqlrt.h"

/* The kind of a checked statement; false when no kind applies: an SQL text
   that names none, or a cursor statement on no known view. view is the
   view that a cursor statement reads (its query's, or its open cursor's). */
bool simdb_statement_kind(const sql_statement& statement, simdb_view view, simdb_kind& kind);

#endif
