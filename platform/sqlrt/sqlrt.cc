/*
 * Runs embedded SQL statements on one session that lives as long as the process and leaves each
 * outcome in the global sqlca. Every call overwrites that area, so callers must read it before
 * their next statement.
 */
#include "sqlrt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "simdb_session.h"

struct sqlca_t sqlca;

static simdb_session& process_session()
{
    static simdb_session session;
    return session;
}

static void set_sqlca(const simdb_outcome& o)
{
    memset(&sqlca, 0, sizeof sqlca);
    sqlca.sqlcode = o.code;
    if (o.code == 0)
        return;
    char text[128];
    const int n = snprintf(text, sizeof text, "SIMDB-%05ld: %s", labs(static_cast<long>(o.code)), o.message.c_str());
    // snprintf returns the uncut length, 200 for example; the cap to 70 keeps the copy inside both
    // buffers.
    size_t len = n < 0 ? 0 : static_cast<size_t>(n);
    if (len > sizeof sqlca.sqlerrm.sqlerrmc)
        len = sizeof sqlca.sqlerrm.sqlerrmc;
    memcpy(sqlca.sqlerrm.sqlerrmc, text, len);
    sqlca.sqlerrm.sqlerrml = static_cast<uint16_t>(len);
}

extern "C" void sqlcxt(const struct sql_statement* statement)
{
    if (statement == nullptr) {
        simdb_outcome o;
        o.code = SQL_BAD_STATEMENT;
        o.message = "malformed statement: no statement";
        set_sqlca(o);
        return;
    }
    set_sqlca(process_session().run(*statement));
}
