#ifndef SIMDB_STATEMENT_LOG_H
#define SIMDB_STATEMENT_LOG_H

/* The line of the instance's statement log for one statement:
   "PID KIND CODE DETAIL", KIND the settings kind or, where none applies,
   "execute", "open", "fetch" or "close"; DETAIL the SQL text, the cursor
   (for an open followed by its query), or for a connect the user alone. */

#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "simdb_settings.h"
#include "sqlrt.h"

/* The line of a checked statement without its newline; kind counts only
   when has_kind. */
std::string simdb_statement_log_line(pid_t pid, const sql_statement& statement, bool has_kind, simdb_kind kind,
                                     int32_t code);

#endif
