#ifndef ORACLE_SQL_H
#define ORACLE_SQL_H

/* The probe child's SQL: connect, disconnect, test transaction, activity
   statistics and the archive destination check. Each stores its result (0
   or an SQL code) through its out-parameter. */

#include "boolean_t.h"

long oracle_connect(const char* connect_string, long* code);
long oracle_disconnect(long* code);
long oracle_transaction(long* code);
/* TRUE when the server's load changed since the previous call. */
boolean_t oracle_statistics(long* code);
void check_arch_dest();

/* Set while an archive destination reports an error. */
extern int transactions_disabled;

#endif
