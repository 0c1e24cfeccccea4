// Refuses a malformed statement descriptor with the first fault found:
// the host variables in order, then the cursor name, then the kind's fields.

#include "simdb_statement_check.h"

#include "simdb_host_var.h"

// Must run before anything looks into vars. It stops at the first bad entry and counts from 1 in
// its messages, so vars[0] is "host variable 1". A count of 0 passes even with a null vars.
static bool check_host_vars(const sql_statement& st, std::string& error)
{
    if (st.var_count > 0 && st.vars == nullptr) {
        error = "host variables missing";
        return false;
    }
    for (unsigned i = 0; i < st.var_count; ++i) {
        const sql_host_var& v = st.vars[i];
        if (v.address == nullptr) {
            error = "host variable " + std::to_string(i + 1) + " has no address";
            return false;
        }
        if (v.type != SQL_HOST_VARCHAR && v.type != SQL_HOST_INT32 && v.type != SQL_HOST_DOUBLE) {
            error = "host variable " + std::to_string(i + 1) + " has an unknown type";
            return false;
        }
        if (v.type == SQL_HOST_VARCHAR && (v.size == 0 || v.size > 65535)) {
            error = "VARCHAR host variable " + std::to_string(i + 1) + " has a size outside 1 to 65535";
            return false;
        }
    }
    return true;
}

static bool check_connect(const sql_statement& st, std::string& error)
{
    // The || stops at a wrong count, so vars[0] is read only when it exists.
    if (st.var_count != 1 || st.vars[0].type != SQL_HOST_VARCHAR) {
        error = "connect needs one VARCHAR host variable";
        return false;
    }
    // The length is part of the variable's own data, so this has to follow check_host_vars, which
    // has refused a null address.
    if (simdb_varchar_length(st.vars[0]) > st.vars[0].size) {
        error = "connect string length beyond the VARCHAR's size";
        return false;
    }
    return true;
}

bool simdb_check_statement(const sql_statement& st, std::string& error)
{
    if (!check_host_vars(st, error))
        return false;
    const bool cursor_statement = st.kind == SQL_OPEN || st.kind == SQL_FETCH || st.kind == SQL_CLOSE;
    if (cursor_statement && (st.cursor == nullptr || *st.cursor == '\0')) {
        error = "cursor statement without a cursor name";
        return false;
    }
    // There is no default: a value outside the listed kinds falls out of the switch and reaches
    // the error at the end.
    switch (st.kind) {
    case SQL_CONNECT:
        return check_connect(st, error);
    case SQL_COMMIT_RELEASE:
    case SQL_COMMIT:
    case SQL_FETCH:
    case SQL_CLOSE:
        return true;
    case SQL_EXECUTE:
        // simdb_statement_kind makes a std::string of this text, which needs a non-null pointer.
        // An empty text passes.
        if (st.text == nullptr) {
            error = "execute without an SQL text";
            return false;
        }
        return true;
    case SQL_OPEN:
        if (st.text == nullptr) {
            error = "open without a query";
            return false;
        }
        return true;
    }
    error = "unknown statement kind " + std::to_string(static_cast<int>(st.kind));
    return false;
}
