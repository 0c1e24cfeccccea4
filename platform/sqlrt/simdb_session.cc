// Runs one statement for the process's session: checks it, applies the
// instance's hang and forced code for its kind, evaluates it against the
// instance folder and logs it. Connect, SQL texts and cursors are here.

#include "simdb_session.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "simdb_file.h"
#include "simdb_host_var.h"
#include "simdb_login.h"
#include "simdb_sleep.h"
#include "simdb_statement_check.h"
#include "simdb_statement_kind.h"
#include "simdb_statement_log.h"

namespace {

simdb_outcome outcome(int32_t code, const std::string& message)
{
    simdb_outcome o;
    o.code = code;
    o.message = message;
    return o;
}

// For failures of the instance folder itself rather than of the statement. The reason goes to
// stderr as well as into the outcome, so it is seen even when the caller looks at the code alone.
simdb_outcome unusable(const std::string& reason)
{
    fprintf(stderr, "simdb: %s\n", reason.c_str());
    return outcome(SQL_INSTANCE_UNUSABLE, "simulated instance unusable: " + reason);
}

} // namespace

// A fetch or close carries only a cursor name, so its view comes from the map. Closing keeps the
// map entry, and a fetch after a close therefore still has a view and counts as a statement of
// that view's kind.
simdb_view simdb_session::cursor_view(const sql_statement& st) const
{
    if (st.kind != SQL_OPEN && st.kind != SQL_FETCH && st.kind != SQL_CLOSE)
        return SIMDB_VIEW_NONE;
    // The statement's own query goes before the map, since the name may still belong to a cursor
    // opened earlier for the other view.
    if (st.text != nullptr)
        return simdb_query_view(st.text);
    const auto found = cursors.find(st.cursor);
    return found != cursors.end() ? found->second.view : SIMDB_VIEW_NONE;
}

// Cursors do not outlive their connection. The stored startup may stay as it is, because evaluate
// looks at it only while connected is true.
void simdb_session::drop_connection()
{
    connected = false;
    cursors.clear();
}

// The settings are read twice: once without the lock to learn the hang, and again under the lock
// for everything that decides the outcome. A malformed statement returns before all this, so it
// neither waits, nor uses up an n-th count, nor reaches the log.
simdb_outcome simdb_session::run(const sql_statement& st)
{
    // owner starts at 0, so the first statement of a process comes through here too and merely
    // drops an empty state.
    if (owner != getpid()) {
        // A forked process does not share its parent's connection.
        drop_connection();
        owner = getpid();
    }
    std::string error;
    if (!simdb_check_statement(st, error))
        return outcome(SQL_BAD_STATEMENT, "malformed statement: " + error);
    // Taken before the statement runs: a lost connection takes the cursors,
    // and with them the view of a fetch or close.
    simdb_kind kind = SIMDB_CONNECT;
    // Without a kind the statement gets no hang and no forced code, but it is still evaluated and
    // logged.
    const bool has_kind = simdb_statement_kind(st, cursor_view(st), kind);

    simdb_instance instance("");
    simdb_settings settings;
    if (!simdb_instance::from_environment(instance, error) || !instance.load_settings(settings, error))
        return unusable(error);
    if (has_kind && settings.hang[kind] > 0)
        simdb_sleep(settings.hang[kind]); // outside the lock: others go on meanwhile

    simdb_lock lock;
    // Other processes may have changed the settings during the hang. Counting down from the
    // earlier copy could overwrite their change or let two statements take the same n-th place.
    if (!lock.acquire(instance.folder(), error) || !instance.load_settings(settings, error))
        return unusable(error);
    int32_t forced = 0;
    if (has_kind) {
        bool counted = false;
        forced = simdb_take_forced_code(settings, kind, counted);
        // The countdown is saved before the statement is evaluated, so the statement counts
        // whatever its own result is. If the save fails, the statement is not run at all.
        if (counted && !instance.save_settings(settings, error))
            return unusable(error);
    }
    const simdb_outcome o = evaluate(instance, settings, st, forced);
    // The statement has already taken effect here, so a failed log write is only reported and the
    // outcome stands.
    if (!instance.append_log(simdb_statement_log_line(getpid(), st, has_kind, kind, o.code), error))
        fprintf(stderr, "simdb: %s\n", error.c_str());
    return o;
}

// The order of the tests decides which code the caller sees. A forced code wins even without a
// connection or with the instance down; a connect comes next, as it needs no earlier connection;
// the remaining statements need a connection that belongs to the current start of the instance.
simdb_outcome simdb_session::evaluate(const simdb_instance& instance, const simdb_settings& settings,
                                      const sql_statement& st, int32_t forced)
{
    if (forced != 0) {
        // A forced connect failure costs the old connection, just as a refused connect does. Other
        // forced statements change nothing: a fetch stays on its row, a close leaves the cursor
        // open and a commit with release stays connected.
        if (st.kind == SQL_CONNECT)
            drop_connection();
        return outcome(forced, "forced by the instance settings");
    }
    if (st.kind == SQL_CONNECT)
        return connect(instance, settings, st);
    if (!connected)
        return outcome(SQL_NOT_LOGGED_ON, "not connected");
    // Being up is not enough: a connection made at startup 3 is lost once the settings say 4, even
    // if no statement ran while the instance was down. This code is given once; later statements
    // get SQL_NOT_LOGGED_ON until the next connect.
    if (!settings.up || settings.startup != startup) {
        drop_connection();
        return outcome(SQL_LOST_CONNECTION, "connection lost: the instance went down");
    }
    switch (st.kind) {
    // Nothing is pending at a commit, because execute saves each change to the table file at once.
    case SQL_COMMIT:
        return outcome(0, "");
    case SQL_COMMIT_RELEASE:
        drop_connection();
        return outcome(0, "");
    case SQL_EXECUTE:
        return execute(instance, st.text);
    case SQL_OPEN:
        return open(instance, st);
    case SQL_FETCH:
        return fetch(st);
    case SQL_CLOSE: {
        const auto found = cursors.find(st.cursor);
        if (found == cursors.end() || !found->second.open)
            return outcome(SQL_INVALID_CURSOR, std::string("cursor ") + st.cursor + " is not open");
        // The entry stays in the map with its rows, marked closed, so a second close or a later
        // fetch gets SQL_INVALID_CURSOR.
        found->second.open = false;
        return outcome(0, "");
    }
    default:
        return outcome(SQL_BAD_STATEMENT, "malformed statement");
    }
}

simdb_outcome simdb_session::connect(const simdb_instance& instance, const simdb_settings& settings,
                                     const sql_statement& st)
{
    drop_connection(); // a connect replaces the process's connection
    if (!settings.up)
        return outcome(settings.down_code, "the instance is down");
    simdb_login login;
    bool present = false;
    std::string error;
    if (!instance.load_login(login, present, error))
        return unusable(error);
    // Without a login file the connect string is not even read.
    if (present) {
        std::string user, password;
        simdb_split_connect_string(simdb_varchar_input(st.vars[0]), user, password);
        const bool matches = simdb_login_matches(login, user, password);
        std::fill(password.begin(), password.end(), '\0');
        if (!matches)
            return outcome(SQL_LOGIN_DENIED, "login refused: wrong user or password");
    }
    connected = true;
    // Remembers which start of the instance this connection belongs to; evaluate compares it
    // before each later statement.
    startup = settings.startup;
    return outcome(0, "");
}

// Loads the table before looking at the command, since each command depends on whether it exists.
// Create, insert and update then change the copy in memory and save the whole table; drop removes
// it and returns directly.
simdb_outcome simdb_session::execute(const simdb_instance& instance, const std::string& text)
{
    simdb_sql_command command;
    if (!simdb_parse_sql(text, command))
        return outcome(SQL_INVALID_STATEMENT, "SQL text not understood by the simulated instance");
    simdb_table table;
    bool exists = false;
    std::string error;
    if (!instance.load_table(command.table, table, exists, error))
        return unusable(error);
    const std::string name = command.table;
    bool saved = true;
    switch (command.kind) {
    case SIMDB_DROP:
        if (!exists)
            return outcome(SQL_NO_SUCH_TABLE, "table or view does not exist");
        if (!instance.drop_table(name, error))
            return unusable(error);
        return outcome(0, "");
    case SIMDB_CREATE:
        if (exists)
            return outcome(SQL_NAME_IN_USE, "table " + name + " exists already");
        table.column = command.column;
        table.type = command.type;
        saved = instance.save_table(name, table, error);
        break;
    case SIMDB_INSERT:
    case SIMDB_UPDATE:
        if (!exists)
            return outcome(SQL_NO_SUCH_TABLE, "table or view does not exist");
        if (command.column != table.column)
            return outcome(SQL_INVALID_IDENTIFIER, "no column " + command.column + " in table " + name);
        if (command.kind == SIMDB_INSERT)
            table.values.push_back(command.value);
        else
            std::fill(table.values.begin(), table.values.end(), command.value);
        saved = instance.save_table(name, table, error);
        break;
    default:
        return outcome(SQL_INVALID_STATEMENT, "SQL text not understood by the simulated instance");
    }
    return saved ? outcome(0, "") : unusable(error);
}

// Copies the rows into the cursor at open, so fetches work on that snapshot and do not see later
// changes to the data files.
simdb_outcome simdb_session::open(const simdb_instance& instance, const sql_statement& st)
{
    const simdb_view view = simdb_query_view(st.text);
    if (view == SIMDB_VIEW_NONE)
        return outcome(SQL_INVALID_STATEMENT, "query not known to the simulated instance");
    cursor c;
    c.view = view;
    std::string error;
    if (view == SIMDB_VIEW_SYSSTAT) {
        if (!instance.load_sysstat(c.sysstat, error))
            return unusable(error);
        // Fetches deliver the statistics by ascending number; rows with equal numbers keep their
        // order in the file.
        std::stable_sort(c.sysstat.begin(), c.sysstat.end(),
                         [](const simdb_sysstat_row& a, const simdb_sysstat_row& b) { return a.number < b.number; });
    } else {
        std::vector<simdb_archdest_row> rows;
        if (!instance.load_archdest(rows, error))
            return unusable(error);
        // status<>'INACTIVE' and target='PRIMARY': a NULL status or target
        // satisfies neither.
        for (const simdb_archdest_row& row : rows) {
            if (!row.status.empty() && row.status != "INACTIVE" && row.target == "PRIMARY")
                c.archdest.push_back(row);
        }
    }
    c.open = true;
    cursors[st.cursor] = c; // an open cursor is run afresh
    return outcome(0, "");
}

simdb_outcome simdb_session::fetch(const sql_statement& st)
{
    const auto found = cursors.find(st.cursor);
    if (found == cursors.end() || !found->second.open)
        return outcome(SQL_INVALID_CURSOR, std::string("cursor ") + st.cursor + " is not open");
    // A reference, so that the advance of next below stays in the map for the following fetch.
    cursor& c = found->second;
    const size_t rows = c.view == SIMDB_VIEW_SYSSTAT ? c.sysstat.size() : c.archdest.size();
    // next stays at the end, so further fetches report SQL_NO_DATA again. This test comes before
    // the variable count, so a wrong count goes unnoticed once the rows are used up.
    if (c.next >= rows)
        return outcome(SQL_NO_DATA, "no more rows");
    if (st.var_count != 3)
        return outcome(SQL_VARIABLE_COUNT, "host variables do not match the select list");
    simdb_column columns[3];
    if (c.view == SIMDB_VIEW_SYSSTAT) {
        const simdb_sysstat_row& row = c.sysstat[c.next];
        columns[0] = simdb_number_column(row.number);
        columns[1] = simdb_text_column(row.name);
        columns[2] = simdb_number_column(row.value);
    } else {
        const simdb_archdest_row& row = c.archdest[c.next];
        columns[0] = simdb_text_column(row.status);
        columns[1] = simdb_text_column(row.destination);
        columns[2] = simdb_text_column(row.error);
    }
    // The row is used up before delivery: if a variable does not fit, the next fetch continues
    // with the following row.
    ++c.next;
    bool truncated = false;
    bool null = false;
    // A cut text or a NULL is only noted, so that the remaining columns still arrive. A type
    // mismatch or an overflow returns at once, with the earlier variables already filled and the
    // later ones untouched.
    for (int i = 0; i < 3; ++i) {
        const int32_t code = simdb_deliver(st.vars[i], columns[i]);
        if (code == SQL_TRUNCATED)
            truncated = true;
        else if (code == SQL_NULL_FETCHED)
            null = true;
        else if (code == SQL_INCONSISTENT_TYPES)
            return outcome(code, "host variable " + std::to_string(i + 1) + " does not fit its column");
        else if (code == SQL_INT_OVERFLOW)
            return outcome(code, "column " + std::to_string(i + 1) + " does not fit a 32-bit integer");
    }
    // Truncation outranks NULL: a cut destination together with a NULL error column returns
    // SQL_TRUNCATED.
    if (truncated)
        return outcome(SQL_TRUNCATED, "a fetched text was cut to its host variable's size");
    if (null)
        return outcome(SQL_NULL_FETCHED, "a fetched column is NULL");
    return outcome(0, "");
}
