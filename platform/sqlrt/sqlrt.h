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

/* A VARCHAR host variable of at most n characters. */
#define SQL_VARCHAR(n) \
    struct {           \
        uint16_t len;  \
        char arr[n];   \
    }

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
    SQL_FETCH = 6,          /* cursor: its name; vars: the row's columns */
    SQL_CLOSE = 7           /* cursor: its name */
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
