#ifndef SIMDB_HOST_VAR_H
#define SIMDB_HOST_VAR_H

/* The host variables of a statement as the run time reads and fills them:
   the text of an input VARCHAR, and one fetched column stored into an
   output variable with the code of a NULL, a cut text or an unfit type. */

#include <stdint.h>

#include <string>

#include "sqlrt.h"

/* The length that a VARCHAR variable declares, unchecked. */
uint16_t simdb_varchar_length(const sql_host_var& var);

/* The text of a VARCHAR variable whose length is within its size. */
std::string simdb_varchar_input(const sql_host_var& var);

/* One column value of a fetched row. */
struct simdb_column {
    bool is_null = false;
    bool is_number = false;
    double number = 0;
    std::string text;
};

simdb_column simdb_number_column(double value);
simdb_column simdb_text_column(const std::string& text); /* an empty text is NULL */

/* Stores value into var. Returns 0, or a code: SQL_NULL_FETCHED,
   SQL_TRUNCATED, or an error that the row cannot be delivered with
   (SQL_INCONSISTENT_TYPES, SQL_INT_OVERFLOW). */
int32_t simdb_deliver(const sql_host_var& var, const simdb_column& value);

#endif
