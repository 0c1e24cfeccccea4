// Composes the statement log's line: the name a statement is logged by and
// its detail, on one line whatever its texts hold.

#include "simdb_statement_log.h"

#include "simdb_host_var.h"
#include "simdb_login.h"

// Text for one log line: no line breaks or tabs.
static std::string one_line(const char* text)
{
    std::string s = text != nullptr ? text : "";
    for (char& c : s) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    }
    return s;
}

static const char* log_name(const sql_statement& st, bool has_kind, simdb_kind kind)
{
    if (has_kind)
        return simdb_kind_name(kind);
    switch (st.kind) {
    case SQL_EXECUTE:
        return "execute";
    case SQL_OPEN:
        return "open";
    case SQL_FETCH:
        return "fetch";
    case SQL_CLOSE:
        return "close";
    default:
        return "?"; // the other kinds always have a settings kind
    }
}

static std::string detail(const sql_statement& st)
{
    switch (st.kind) {
    case SQL_CONNECT:
        return one_line(simdb_connect_user(simdb_varchar_input(st.vars[0])).c_str()); // never the password
    case SQL_EXECUTE:
        return one_line(st.text);
    case SQL_OPEN:
        return one_line(st.cursor) + " " + one_line(st.text);
    case SQL_FETCH:
    case SQL_CLOSE:
        return one_line(st.cursor);
    default:
        return "";
    }
}

std::string simdb_statement_log_line(pid_t pid, const sql_statement& st, bool has_kind, simdb_kind kind, int32_t code)
{
    std::string line = std::to_string(pid) + " " + log_name(st, has_kind, kind) + " " + std::to_string(code);
    const std::string d = detail(st);
    if (!d.empty())
        line += " " + d;
    return line;
}
