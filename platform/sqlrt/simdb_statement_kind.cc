// The mapping from a statement (and, for a cursor, its view) to the kind
// that the instance settings name it by.

#include "simdb_statement_kind.h"

namespace {

struct cursor_kind {
    sql_statement_kind statement;
    simdb_view view;
    simdb_kind kind;
};

// One row for each pairing of open, fetch or close with a known view. SIMDB_VIEW_NONE has no row,
// so a cursor on another query gets no kind.
const cursor_kind cursor_kinds[] = {
    {SQL_OPEN, SIMDB_VIEW_SYSSTAT, SIMDB_SYSSTAT_OPEN},
    {SQL_FETCH, SIMDB_VIEW_SYSSTAT, SIMDB_SYSSTAT_FETCH},
    {SQL_CLOSE, SIMDB_VIEW_SYSSTAT, SIMDB_SYSSTAT_CLOSE},
    {SQL_OPEN, SIMDB_VIEW_ARCHDEST, SIMDB_ARCHDEST_OPEN},
    {SQL_FETCH, SIMDB_VIEW_ARCHDEST, SIMDB_ARCHDEST_FETCH},
    {SQL_CLOSE, SIMDB_VIEW_ARCHDEST, SIMDB_ARCHDEST_CLOSE},
};

} // namespace

// kind is written only when the result is true; on false the caller's value stays as it was.
bool simdb_statement_kind(const sql_statement& st, simdb_view view, simdb_kind& kind)
{
    switch (st.kind) {
    case SQL_CONNECT:
        kind = SIMDB_CONNECT;
        return true;
    case SQL_COMMIT_RELEASE:
        kind = SIMDB_RELEASE;
        return true;
    case SQL_COMMIT:
        kind = SIMDB_COMMIT;
        return true;
    case SQL_EXECUTE:
        // The text must not be null, since a std::string is made from it; simdb_check_statement
        // refuses such a statement beforehand.
        return simdb_sql_kind(st.text, kind);
    case SQL_OPEN:
    case SQL_FETCH:
    case SQL_CLOSE:
        for (const cursor_kind& c : cursor_kinds) {
            if (c.statement == st.kind && c.view == view) {
                kind = c.kind;
                return true;
            }
        }
        return false;
    }
    return false;
}
