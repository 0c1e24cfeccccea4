#ifndef SQLRT_H
#define SQLRT_H

/* The embedded-SQL run time, as the probe child uses it: one sqlcxt call per
   executed statement, the outcome in the process's sqlca. This build's run
   time is backed by the simulated database instance of this folder. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The SQL communication area. */
struct sqlca_t {
    int32_t sqlcode; /* 0 success, 1403 no (more) rows, negative an error */
    struct {
        uint16_t sqlerrml;  /* length of the message text */
        char sqlerrmc[70];  /* message text, not terminated */
    } sqlerrm;
};
extern struct sqlca_t sqlca;

/* Codes the callers rely on. */
enum {
    SQL_OK = 0,
    SQL_NO_DATA = 1403,
    SQL_NULL_FETCHED = -1405,
    SQL_NO_SUCH_TABLE = -942,
    SQL_NOT_LOGGED_ON = -1012
};

/* Further codes of this run time and its simulated instance. */
enum {
    SQL_INVALID_STATEMENT = -900,  /* SQL text not understood */
    SQL_INVALID_IDENTIFIER = -904, /* column not in the table */
    SQL_INCONSISTENT_TYPES = -932, /* host variable type unfit for the column */
    SQL_NAME_IN_USE = -955,        /* create of an existing table */
    SQL_INVALID_CURSOR = -1001,    /* fetch or close of a cursor that is not open */
    SQL_VARIABLE_COUNT = -1007,    /* host variables do not match the select list */
    SQL_LOGIN_DENIED = -1017,      /* wrong user or password */
    SQL_NOT_AVAILABLE = -1034,     /* connect to an instance that is down (default) */
    SQL_TRUNCATED = -1406,         /* a fetched text was cut to the VARCHAR's size */
    SQL_INT_OVERFLOW = -1455,      /* a fetched number does not fit an int32_t */
    SQL_LOST_CONNECTION = -3113,   /* the instance went down under the connection */
    SQL_INSTANCE_UNUSABLE = -20000, /* SIMDB_DIR unset, missing or a bad file in it */
    SQL_BAD_STATEMENT = -20001     /* malformed statement descriptor */
};

/* A VARCHAR host variable of at most n characters: the length, then the
   characters (not terminated) at offset SQL_VARCHAR_TEXT. */
#define SQL_VARCHAR(n) \
    struct {           \
        uint16_t len;  \
        char arr[n];   \
    }
#define SQL_VARCHAR_TEXT 2

enum sql_host_type {
    SQL_HOST_VARCHAR = 1, /* address of a SQL_VARCHAR(size) */
    SQL_HOST_INT32 = 2,   /* address of an int32_t */
    SQL_HOST_DOUBLE = 3   /* address of a double */
};

struct sql_host_var {
    void* address;
    uint32_t size; /* VARCHAR: declared number of characters */
    enum sql_host_type type;
};

enum sql_statement_kind {
    SQL_CONNECT = 1,        /* vars[0]: the user string, a VARCHAR */
    SQL_COMMIT_RELEASE = 2, /* commit, then close the connection */
    SQL_COMMIT = 3,
    SQL_EXECUTE = 4,        /* text: a fixed SQL text run as written */
    SQL_OPEN = 5,           /* cursor: its name; text: its query */
    SQL_FETCH = 6,          /* cursor: its name; vars: the row's columns;
                               text: the query, or null (the open's is used) */
    SQL_CLOSE = 7           /* cursor: its name; text as for SQL_FETCH */
};

struct sql_statement {
    enum sql_statement_kind kind;
    const char* text;
    const char* cursor;
    unsigned var_count;
    struct sql_host_var* vars;
};

/* Runs one statement on the process's connection; the outcome is in sqlca. */
void sqlcxt(const struct sql_statement* statement);

#ifdef __cplusplus
}
#endif

#endif
