#include "simdb_session.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "simdb_file.h"
#include "simdb_sleep.h"
#include "simdb_text.h"

namespace {

simdb_outcome outcome(int32_t code, const std::string& message)
{
    simdb_outcome o;
    o.code = code;
    o.message = message;
    return o;
}

simdb_outcome unusable(const std::string& reason)
{
    fprintf(stderr, "simdb: %s\n", reason.c_str());
    return outcome(SQL_INSTANCE_UNUSABLE, "simulated instance unusable: " + reason);
}

// Text for one log line: no line breaks or tabs.
std::string one_line(const char* text)
{
    std::string s = text != nullptr ? text : "";
    for (char& c : s) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    }
    return s;
}

// The connect string "user/password@service": the user and the password.
void split_connect_string(const std::string& s, std::string& user, std::string& password)
{
    const size_t slash = s.find('/');
    if (slash == std::string::npos) {
        user = s.substr(0, s.find('@'));
        password.clear();
        return;
    }
    user = s.substr(0, slash);
    const size_t at = s.find('@', slash + 1);
    password = s.substr(slash + 1, at == std::string::npos ? std::string::npos : at - slash - 1);
}

std::string varchar_input(const sql_host_var& var)
{
    uint16_t len = 0;
    memcpy(&len, var.address, sizeof len);
    return std::string(static_cast<const char*>(var.address) + SQL_VARCHAR_TEXT, len);
}

// One column value of a fetched row.
struct column_value {
    bool is_null = false;
    bool is_number = false;
    double number = 0;
    std::string text;
};

column_value number_column(double v)
{
    column_value c;
    c.is_number = true;
    c.number = v;
    return c;
}

column_value text_column(const std::string& text)
{
    column_value c;
    c.is_null = text.empty(); // an empty text is NULL, as in the database
    c.text = text;
    return c;
}

// Stores value into var. Returns 0, or a code: SQL_NULL_FETCHED,
// SQL_TRUNCATED, or an error that the row cannot be delivered with.
int32_t deliver(const sql_host_var& var, const column_value& value)
{
    switch (var.type) {
    case SQL_HOST_VARCHAR: {
        const std::string text = value.is_null ? "" : value.is_number ? simdb_format_double(value.number) : value.text;
        const size_t n = std::min<size_t>(text.size(), var.size);
        const uint16_t len = static_cast<uint16_t>(n);
        memcpy(var.address, &len, sizeof len);
        memcpy(static_cast<char*>(var.address) + SQL_VARCHAR_TEXT, text.data(), n);
        if (value.is_null)
            return SQL_NULL_FETCHED;
        return n < text.size() ? SQL_TRUNCATED : 0;
    }
    case SQL_HOST_INT32: {
        int32_t v = 0;
        if (!value.is_null) {
            if (!value.is_number)
                return SQL_INCONSISTENT_TYPES;
            const double t = trunc(value.number);
            if (t < -2147483648.0 || t > 2147483647.0)
                return SQL_INT_OVERFLOW;
            v = static_cast<int32_t>(t);
        }
        memcpy(var.address, &v, sizeof v);
        return value.is_null ? SQL_NULL_FETCHED : 0;
    }
    case SQL_HOST_DOUBLE: {
        double v = 0;
        if (!value.is_null) {
            if (!value.is_number)
                return SQL_INCONSISTENT_TYPES;
            v = value.number;
        }
        memcpy(var.address, &v, sizeof v);
        return value.is_null ? SQL_NULL_FETCHED : 0;
    }
    }
    return SQL_INCONSISTENT_TYPES;
}

} // namespace

bool simdb_session::describe(const sql_statement& st, description& d, std::string& error) const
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
    const bool cursor_statement = st.kind == SQL_OPEN || st.kind == SQL_FETCH || st.kind == SQL_CLOSE;
    if (cursor_statement && (st.cursor == nullptr || *st.cursor == '\0')) {
        error = "cursor statement without a cursor name";
        return false;
    }
    switch (st.kind) {
    case SQL_CONNECT: {
        if (st.var_count != 1 || st.vars[0].type != SQL_HOST_VARCHAR) {
            error = "connect needs one VARCHAR host variable";
            return false;
        }
        uint16_t len = 0;
        memcpy(&len, st.vars[0].address, sizeof len);
        if (len > st.vars[0].size) {
            error = "connect string length beyond the VARCHAR's size";
            return false;
        }
        std::string user, password;
        split_connect_string(varchar_input(st.vars[0]), user, password);
        d.has_kind = true;
        d.kind = SIMDB_CONNECT;
        d.detail = one_line(user.c_str());
        break;
    }
    case SQL_COMMIT_RELEASE:
        d.has_kind = true;
        d.kind = SIMDB_RELEASE;
        break;
    case SQL_COMMIT:
        d.has_kind = true;
        d.kind = SIMDB_COMMIT;
        break;
    case SQL_EXECUTE:
        if (st.text == nullptr) {
            error = "execute without an SQL text";
            return false;
        }
        d.has_kind = simdb_sql_kind(st.text, d.kind);
        d.log_name = "execute";
        d.detail = one_line(st.text);
        break;
    case SQL_OPEN:
    case SQL_FETCH:
    case SQL_CLOSE: {
        if (st.kind == SQL_OPEN && st.text == nullptr) {
            error = "open without a query";
            return false;
        }
        simdb_view view = SIMDB_VIEW_NONE;
        if (st.text != nullptr) {
            view = simdb_query_view(st.text);
        } else {
            const auto found = cursors.find(st.cursor);
            if (found != cursors.end())
                view = found->second.view;
        }
        const int step = st.kind == SQL_OPEN ? 0 : st.kind == SQL_FETCH ? 1 : 2;
        static const char* const names[3] = {"open", "fetch", "close"};
        d.log_name = names[step];
        if (view != SIMDB_VIEW_NONE) {
            d.has_kind = true;
            d.kind = static_cast<simdb_kind>((view == SIMDB_VIEW_SYSSTAT ? SIMDB_SYSSTAT_OPEN : SIMDB_ARCHDEST_OPEN) +
                                             step);
        }
        d.detail = one_line(st.cursor);
        if (st.kind == SQL_OPEN)
            d.detail += " " + one_line(st.text);
        break;
    }
    default:
        error = "unknown statement kind " + std::to_string(static_cast<int>(st.kind));
        return false;
    }
    if (d.has_kind)
        d.log_name = simdb_kind_name(d.kind);
    return true;
}

void simdb_session::drop_connection()
{
    connected = false;
    cursors.clear();
}

simdb_outcome simdb_session::run(const sql_statement& st)
{
    if (owner != getpid()) {
        // A forked process does not share its parent's connection.
        drop_connection();
        owner = getpid();
    }
    description d;
    std::string error;
    if (!describe(st, d, error))
        return outcome(SQL_BAD_STATEMENT, "malformed statement: " + error);

    simdb_instance instance("");
    simdb_settings settings;
    if (!simdb_instance::from_environment(instance, error) || !instance.load_settings(settings, error))
        return unusable(error);
    if (d.has_kind && settings.hang[d.kind] > 0)
        simdb_sleep(settings.hang[d.kind]); // outside the lock: others go on meanwhile

    simdb_lock lock;
    if (!lock.acquire(instance.folder(), error) || !instance.load_settings(settings, error))
        return unusable(error);
    int32_t forced = 0;
    if (d.has_kind) {
        bool counted = false;
        forced = simdb_take_forced_code(settings, d.kind, counted);
        if (counted && !instance.save_settings(settings, error))
            return unusable(error);
    }
    const simdb_outcome o = evaluate(instance, settings, st, d, forced);
    std::string line = std::to_string(getpid()) + " " + d.log_name + " " + std::to_string(o.code);
    if (!d.detail.empty())
        line += " " + d.detail;
    if (!instance.append_log(line, error))
        fprintf(stderr, "simdb: %s\n", error.c_str());
    return o;
}

simdb_outcome simdb_session::evaluate(const simdb_instance& instance, const simdb_settings& settings,
                                      const sql_statement& st, const description& d, int32_t forced)
{
    if (forced != 0) {
        if (st.kind == SQL_CONNECT)
            drop_connection();
        return outcome(forced, "forced by the instance settings");
    }
    if (st.kind == SQL_CONNECT)
        return connect(instance, settings, st);
    if (!connected)
        return outcome(SQL_NOT_LOGGED_ON, "not connected");
    if (!settings.up || settings.startup != startup) {
        drop_connection();
        return outcome(SQL_LOST_CONNECTION, "connection lost: the instance went down");
    }
    switch (st.kind) {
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
    if (present) {
        std::string user, password;
        split_connect_string(varchar_input(st.vars[0]), user, password);
        const bool matches = simdb_login_matches(login, user, password);
        std::fill(password.begin(), password.end(), '\0');
        if (!matches)
            return outcome(SQL_LOGIN_DENIED, "login refused: wrong user or password");
    }
    connected = true;
    startup = settings.startup;
    return outcome(0, "");
}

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
    cursor& c = found->second;
    const size_t rows = c.view == SIMDB_VIEW_SYSSTAT ? c.sysstat.size() : c.archdest.size();
    if (c.next >= rows)
        return outcome(SQL_NO_DATA, "no more rows");
    if (st.var_count != 3)
        return outcome(SQL_VARIABLE_COUNT, "host variables do not match the select list");
    column_value columns[3];
    if (c.view == SIMDB_VIEW_SYSSTAT) {
        const simdb_sysstat_row& row = c.sysstat[c.next];
        columns[0] = number_column(row.number);
        columns[1] = text_column(row.name);
        columns[2] = number_column(row.value);
    } else {
        const simdb_archdest_row& row = c.archdest[c.next];
        columns[0] = text_column(row.status);
        columns[1] = text_column(row.destination);
        columns[2] = text_column(row.error);
    }
    ++c.next;
    bool truncated = false;
    bool null = false;
    for (int i = 0; i < 3; ++i) {
        const int32_t code = deliver(st.vars[i], columns[i]);
        if (code == SQL_TRUNCATED)
            truncated = true;
        else if (code == SQL_NULL_FETCHED)
            null = true;
        else if (code == SQL_INCONSISTENT_TYPES)
            return outcome(code, "host variable " + std::to_string(i + 1) + " does not fit its column");
        else if (code == SQL_INT_OVERFLOW)
            return outcome(code, "column " + std::to_string(i + 1) + " does not fit a 32-bit integer");
    }
    if (truncated)
        return outcome(SQL_TRUNCATED, "a fetched text was cut to its host variable's size");
    if (null)
        return outcome(SQL_NULL_FETCHED, "a fetched column is NULL");
    return outcome(0, "");
}
