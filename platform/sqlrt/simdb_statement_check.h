#ifndef SIMDB_STATEMENT_CHECK_H
#define SIMDB_STATEMENT_CHECK_H

/* The check of a statement descriptor before anything reads it: its host
   variables, its cursor name and the fields its kind needs. */

#include <string>

#include "sqlrt.h"

/* False with the reason in error when the descriptor is malformed; a
   statement that passes can be read without further checks. */
bool simdb_check_statement(const sql_statement& statement, std::string& error);

#endif
