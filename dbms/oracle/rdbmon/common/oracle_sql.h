#ifndef ORACLE_SQL_H
#define ORACLE_SQL_H

/* The probe child's SQL: connect, disconnect, test transaction, activity
   statistics and the archive destination check. Each stores its result (0
   or an SQL code) through its out-parameter. */

#include "boolean_t.h"

/* The code of oracle_connect for a connect string longer than the 100
   characters of its connect variable: nothing is sent to the database. */
const long ORACLE_CONNECT_STRING_TOO_LONG = -99998;

long oracle_connect(const char* connect_string, long* code);
long oracle_disconnect(long* code);
long oracle_transaction(long* code);
/* TRUE when the server's load changed since the previous call. */
boolean_t oracle_statistics(long* code);
void check_arch_dest();

/* Set while an archive destination reports an error. */
extern int transactions_disabled;

#endif
