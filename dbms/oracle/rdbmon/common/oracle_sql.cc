// The probe child's SQL: every statement goes through the embedded-SQL run
// time, one sqlcxt call each, with its outcome in sqlca.

#include "oracle_sql.h"

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <sys/statvfs.h>
#include <syslog.h>

#include <limits>
#include <string>

#include "compat.h"
#include "sqlrt.h"
#include "syslog_wrapper.h"
#include "trace.h"
#include "utility.h"

// Set and cleared by check_arch_dest() and obeyed by oracle_transaction(). It keeps its value
// between calls, so a check that ends early leaves the last decision in force.
int transactions_disabled = 0;

namespace {

// Connect: the user string, user/password[@service].
SQL_VARCHAR(100) username;
// The longest connect string accepted, in bytes; the array needs no room for a terminator, since
// the length travels in username.len.
const size_t username_capacity = sizeof username.arr;

const char* const connect_string_too_long_text = "connect string longer than 100 characters";

// Archive destinations.
int view_access_reported = 0;

const char* const archive_dest_query =
    "select status ,destination ,error  from v$archive_dest where (status<>'INACTIVE' and "
    "target='PRIMARY')";
const size_t archive_path_size = 1024;

// Activity statistics.
const char* const statistic_names[] = {
    "db block changes",   "user rollbacks",         "user commits",   "redo size",
    "physical reads",     "physical writes",        "parse count (hard)",
    "parse count (total)", "session logical reads", "sorts (memory)", "sorts (disk)",
    nullptr,
};
// The closing null is not counted: 12 entries give 11 slots. The matching loop in
// oracle_statistics() stops at that null, so its index stays inside slots.
const int statistic_count = static_cast<int>(sizeof statistic_names / sizeof statistic_names[0]) - 1;

// The remembered state of one statistic; slots[i] belongs to statistic_names[i], so both arrays
// must keep the same order.
struct statistic_slot {
    int32_t stat_number;
    char name[68];
    int64_t last_value;
};
statistic_slot slots[statistic_count];

// From here to highest_load: state that oracle_statistics() carries from one call to the next.
// first_read stays 1 until a read has completed, because without earlier counters there is no
// change to compute.
int first_read = 1;
hrtime_t last_read_time = 0;
int64_t read_count = 0;
int64_t total_load = 0;
int64_t last_load = 0;
// Starts at the largest value so that the first computed load replaces it.
int64_t lowest_load = std::numeric_limits<int64_t>::max();
int64_t highest_load = 0;

const char* const statistics_query =
    "select statistic# ,name ,value  from V$SYSSTAT  order by statistic#";

// The message text of the last statement.
std::string sql_message()
{
    size_t len = sqlca.sqlerrm.sqlerrml;
    // The reported length may exceed what the buffer holds, and the text is used by length, not by
    // a terminator.
    if (len > sizeof sqlca.sqlerrm.sqlerrmc)
        len = sizeof sqlca.sqlerrm.sqlerrmc;
    return std::string(sqlca.sqlerrm.sqlerrmc, len);
}

// Runs one statement and returns its sqlcode: negative for an error, 0 for success, positive for a
// warning or a condition such as no data. The next call overwrites sqlca, so sql_message() must be
// read before another statement runs, even a close.
long run(sql_statement_kind kind, const char* text, const char* cursor = nullptr,
         unsigned var_count = 0, sql_host_var* vars = nullptr)
{
    const sql_statement statement = {kind, text, cursor, var_count, vars};
    sqlcxt(&statement);
    return sqlca.sqlcode;
}

// A database value truncated toward zero; values beyond the 64-bit range
// stay at its ends and a value that is not a number counts as 0.
int64_t truncate_value(double value)
{
    if (isnan(value))
        return 0;
    // The bound is 2^63, which a double holds exactly; the largest int64_t, 2^63 - 1, would be
    // rounded up to it. Converting a value at or above the bound is undefined, hence >=. The lower
    // end, -2^63, fits and needs only <.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (value < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Sums and differences of counters, held at the ends of the 64-bit range.
int64_t saturated_add(int64_t a, int64_t b)
{
    int64_t result;
    // A sum overflows only when both operands have the same sign, so the sign of b tells which end
    // was passed: the maximum plus 1 stays at the maximum.
    if (__builtin_add_overflow(a, b, &result))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return result;
}

int64_t saturated_sub(int64_t a, int64_t b)
{
    int64_t result;
    // Subtracting a negative number can overflow only upward and a positive one only downward, so
    // the choice by the sign of b is the reverse of the one in saturated_add().
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return result;
}

// A fetched VARCHAR as terminated text of its delivered length.
template <typename Varchar>
void terminate_varchar(const Varchar& column, char* text, size_t declared)
{
    // The length is cut to the declared size, so the copy stays inside the column; text must have
    // room for declared + 1 bytes.
    size_t len = column.len;
    if (len > declared)
        len = declared;
    memcpy(text, column.arr, len);
    text[len] = '\0';
}

// A failed statement of the statistics read: traced, its code kept.
boolean_t statistics_failed(long result, long* code)
{
    trace::line(2, "CHILD: dbms_statistics: statistics failed : ", result, " : ", sql_message());
    *code = result;
    return FALSE;
}

} // namespace

// Logs in with the user string and gives the same code as result and in *code. A string over the
// limit is refused before any statement runs. Only negative codes are traced as errors, but
// oracle_monitor::connect() takes every nonzero code as a failed connection.
long oracle_connect(const char* connect_string, long* code)
{
    if (connect_string == nullptr)
        connect_string = "";
    const size_t length = strlen(connect_string);
    if (length > username_capacity) {
        // Sending a shortened string would log in as someone else, if at all.
        trace::line(2, "CHILD: Connecting to ORACLE as user: ", connect_user(connect_string));
        trace::line(2, "CHILD: connect: SQL error: ", ORACLE_CONNECT_STRING_TOO_LONG, ": ",
                    connect_string_too_long_text);
        *code = ORACLE_CONNECT_STRING_TOO_LONG;
        return *code;
    }
    memcpy(username.arr, connect_string, length);
    username.len = static_cast<uint16_t>(length);

    // Describes the capacity of the buffer; the length actually used is in username.len.
    sql_host_var user = {&username, static_cast<uint32_t>(username_capacity), SQL_HOST_VARCHAR};
    const long result = run(SQL_CONNECT, nullptr, nullptr, 1, &user);

    trace::line(2, "CHILD: Connecting to ORACLE as user: ", connect_user(connect_string));
    if (result < 0)
        trace::line(2, "CHILD: connect: SQL error: ", result, ": ", sql_message());
    *code = result;
    return result;
}

// Commits and releases the session. Warnings and "not logged on" both become 0, because either way
// no session is left; other errors go back to the caller unchanged.
long oracle_disconnect(long* code)
{
    long result = run(SQL_COMMIT_RELEASE, nullptr);
    if (result >= 0) {
        trace::line(2, "CHILD: Successfuly disconnected from Oracle");
        result = 0;
    } else if (result == SQL_NOT_LOGGED_ON) {
        trace::line(2, "CHILD: Not connected. No need to disconnect");
        result = 0;
    } else {
        trace::line(2, "CHILD: Disconnect: SQL error: ", result, ": ", sql_message());
    }
    *code = result;
    return result;
}

long oracle_transaction(long* code)
{
    if (transactions_disabled) {
        trace::line(2, "CHILD: oracle_transaction: transactions disabled, ", "no action taken");
        *code = 0;
        return 0;
    }

    // Removes a table left behind by an earlier run that stopped halfway; without this the create
    // below would fail. In the normal case the table is absent, so SQL_NO_SUCH_TABLE is accepted.
    long result = run(SQL_EXECUTE, "drop TABLE HA_DBMS_LOC");
    if (result < 0 && result != SQL_NO_SUCH_TABLE) {
        *code = result;
        trace::line(2, " CHILD: DROP TABLE : SQL error: ", result, " : ", sql_message());
        return result;
    }

    struct step {
        sql_statement_kind kind;
        const char* text;
    };
    // The order matters: the insert supplies the row that the update changes, each is committed by
    // itself, and the last drop leaves the schema as it was found.
    static const step steps[] = {
        {SQL_EXECUTE, "create TABLE HA_DBMS_LOC ( CHECK_VALUE NUMBER )"},
        {SQL_EXECUTE, "insert into HA_DBMS_LOC (CHECK_VALUE) values (1)"},
        {SQL_COMMIT, nullptr},
        {SQL_EXECUTE, "update HA_DBMS_LOC  set CHECK_VALUE=2"},
        {SQL_COMMIT, nullptr},
        {SQL_EXECUTE, "drop TABLE HA_DBMS_LOC"},
        {SQL_COMMIT, nullptr},
    };
    // The first negative code ends the test, and a table already created stays until the next call
    // drops it. Positive codes do not stop the sequence.
    for (const step& s : steps) {
        result = run(s.kind, s.text);
        if (result < 0) {
            trace::line(2, "CHILD: oracle_transaction failed at : ", "location ", result, " : ",
                        sql_message());
            *code = result;
            return result;
        }
    }
    *code = result;
    return result;
}

// Looks at the archive destinations through cursor S2, logs those in error or nearly full, and
// switches the test transactions off or on. It returns nothing: a failed query is only traced or
// logged, and transactions_disabled then keeps its value.
void check_arch_dest()
{
    long result = run(SQL_OPEN, archive_dest_query, "S2");
    if (result == SQL_NO_SUCH_TABLE) {
        // The flag is never reset, so a missing view is logged once per process and not at each
        // statistics read.
        if (!view_access_reported) {
            view_access_reported = 1;
            hvagent_syslog(LOG_ERR,
                           "Fault monitor cannot access view sys.v$archive_dest view. Please ensure "
                           "the fault monitor user is granted select permission to this view");
        }
        run(SQL_CLOSE, nullptr, "S2");
        return;
    }
    if (result != 0) {
        trace::line(2, "CHILD: check_arch_dest: failed: ", result, " : ", sql_message());
        run(SQL_CLOSE, nullptr, "S2");
        return;
    }

    SQL_VARCHAR(9) status_column;
    SQL_VARCHAR(256) destination_column;
    SQL_VARCHAR(256) error_column;
    sql_host_var columns[] = {
        {&status_column, sizeof status_column.arr, SQL_HOST_VARCHAR},
        {&destination_column, sizeof destination_column.arr, SQL_HOST_VARCHAR},
        {&error_column, sizeof error_column.arr, SQL_HOST_VARCHAR},
    };
    char status[sizeof status_column.arr + 1];
    char destination[sizeof destination_column.arr + 1];
    char error_text[sizeof error_column.arr + 1];
    char resolved[archive_path_size + 1];
    int error_destination_seen = 0;

    for (;;) {
        // A column fetched as NULL reads as empty text.
        status_column.len = 0;
        destination_column.len = 0;
        error_column.len = 0;
        result = run(SQL_FETCH, nullptr, "S2", 3, columns);
        if (result == SQL_NO_DATA)
            break;
        // A null column, such as the error text of a healthy destination, is no failure: its
        // length stays 0 and the row is used.
        if (result != 0 && result != SQL_NULL_FETCHED) {
            trace::line(2, "CHILD: check_arch_dest: failed: ", result, " : ", sql_message());
            run(SQL_CLOSE, nullptr, "S2");
            return;
        }
        terminate_varchar(status_column, status, sizeof status_column.arr);
        terminate_varchar(destination_column, destination, sizeof destination_column.arr);
        terminate_varchar(error_column, error_text, sizeof error_column.arr);

        trace::line(2, "CHILD: Archive destination: '", destination, "', status = ", status,
                    ", error message = '", error_text, "'");
        if (strcmp(status, "ERROR") == 0) {
            hvagent_syslog(LOG_ERR,
                           "Archive log destination %s has error condition '%s'. Fault monitor "
                           "transactions will be disabled until the error condition is cleared",
                           destination, error_text);
            // Noted before the path is examined, so a destination in error counts even when its
            // path cannot be resolved and the loop ends below.
            error_destination_seen = 1;
        }

        // The result is a length, and resolvepath adds no terminator. The buffer has one byte more
        // than the size passed, so even a full 1024 bytes leave room for it.
        const int length = resolvepath(destination, resolved, archive_path_size);
        if (length < 0) {
            trace::line(2, "CHILD: resolvepath(", destination, ") failed: ", errno);
            break;
        }
        resolved[length] = '\0';

        struct statvfs fs;
        if (statvfs(resolved, &fs) != 0) {
            trace::line(2, "CHILD: statvfs(", resolved, ") failed: ", errno);
            break;
        }
        const uint64_t blocks = fs.f_blocks;
        const uint64_t bavail = fs.f_bavail;
        const uint64_t frsize = fs.f_frsize;
        // The shift turns bytes into kilobytes: 2000 free blocks of 8192 bytes are 16384000 bytes,
        // or 16000 KB.
        const uint64_t kb_avail = (bavail * frsize) >> 10;
        // A file system without blocks has no percentage and never warns.
        const float pct_avail =
            blocks != 0 ? static_cast<float>(static_cast<double>(bavail) /
                                             static_cast<double>(blocks) * 100.0)
                        : std::numeric_limits<float>::quiet_NaN();
        trace::line(2, "CHILD: Archive destination blocks = ", static_cast<unsigned long long>(blocks),
                    ", bavail = ", static_cast<unsigned long long>(bavail),
                    ", frsize = ", static_cast<unsigned long long>(frsize),
                    ", pct_avail = ", static_cast<double>(pct_avail),
                    "% kb_avail = ", static_cast<unsigned long long>(kb_avail));
        // Both limits must be met, so a large file system that is 95% full but has gigabytes free
        // stays silent; 20480 KB are 20 MB. The quiet NaN of a file system without blocks makes
        // the first comparison false.
        if (pct_avail <= 10.0f && kb_avail <= 20480)
            hvagent_syslog(LOG_ERR,
                           "Archive log destination %s is > 90%% full and has < 20Mb available "
                           "free space",
                           destination);
    }

    run(SQL_CLOSE, nullptr, "S2");
    // Decided after the loop, so one destination in error is enough, whatever the other rows say.
    // The message that the error has cleared is logged only when transactions were disabled
    // before.
    if (error_destination_seen) {
        transactions_disabled = 1;
        trace::line(2, "CHILD: check_arch_dest: error condition detected, ", "disabling transactions");
    } else if (transactions_disabled) {
        hvagent_syslog(LOG_ERR, "Archive log destination error condition is now clear.Fault "
                                "monitor test transactions are now enabled again");
        transactions_disabled = 0;
    }
}

// Reads the listed counters, turns their changes since the last read into a load per second, and
// returns TRUE when the changes do not add up to 0. *code is 0 or the code of the failed
// statement. The first complete read only stores a baseline and returns FALSE.
boolean_t oracle_statistics(long* code)
{
    // Runs before the statistics query, and its outcome does not affect the result here; a later
    // oracle_transaction() sees the flag it sets.
    check_arch_dest();

    long result = run(SQL_OPEN, statistics_query, "S1");
    if (result < 0) {
        return statistics_failed(result, code);
    }

    int32_t stat_number = 0;
    SQL_VARCHAR(65) name_column;
    double value = 0.0;
    sql_host_var columns[] = {
        {&stat_number, sizeof stat_number, SQL_HOST_INT32},
        {&name_column, sizeof name_column.arr, SQL_HOST_VARCHAR},
        {&value, sizeof value, SQL_HOST_DOUBLE},
    };
    char name[sizeof name_column.arr + 1];
    int64_t sum = 0;

    for (;;) {
        name_column.len = 0;
        result = run(SQL_FETCH, nullptr, "S1", 3, columns);
        if (result == SQL_NO_DATA)
            break;
        if (result < 0) {
            return statistics_failed(result, code);
        }
        terminate_varchar(name_column, name, sizeof name_column.arr);
        const size_t name_length = strlen(name);

        // A row applies to every listed name that begins with its name.
        for (int i = 0; statistic_names[i] != nullptr; ++i) {
            // The comparison runs over the length of the row's name: "physical reads" fills slot
            // 4, while a longer name such as "physical reads direct" matches nothing.
            if (strncmp(statistic_names[i], name, name_length) != 0)
                continue;
            statistic_slot& slot = slots[i];
            int64_t change = 0;
            if (first_read) {
                slot.stat_number = stat_number;
                memcpy(slot.name, name, name_length + 1);
                slot.last_value = truncate_value(value);
            } else if (value != static_cast<double>(slot.last_value)) {
                // A counter going from 1500 to 1730 gives 230; one that fell gives a negative
                // change, which lowers the sum.
                change = truncate_value(value - static_cast<double>(slot.last_value));
                slot.last_value = truncate_value(value);
                sum = saturated_add(sum, change);
            }
            trace::line(2, "CHILD: dbms_statistics: stat# ", stat_number, " (", slot.name, ") = ",
                        value, " (+", change, ")");
        }
    }

    result = run(SQL_CLOSE, nullptr, "S1");
    if (result < 0) {
        return statistics_failed(result, code);
    }

    const hrtime_t now = gethrtime();
    // gethrtime() counts nanoseconds, and the division drops the fraction: 61.5 seconds become 61.
    // At the first read last_read_time is still 0, but that result goes unused because the
    // function returns below.
    const int64_t seconds = (now - last_read_time) / 1000000000;
    last_read_time = now;

    if (first_read) {
        first_read = 0;
        *code = 0;
        return FALSE;
    }

    // The baseline read is not counted. The counter is at least 1 from here on, so the average
    // below never divides by 0.
    ++read_count;
    boolean_t changed = FALSE;
    int64_t load = 0;
    if (sum != 0) {
        // Two reads within the same second give 0 seconds; the plain sum then serves as the load
        // and avoids a division by zero. A sum of 600 over 61 seconds gives 9. A sum of 30 over 60
        // seconds gives 0, yet changed is still TRUE, since it follows the sum and not the load.
        load = seconds != 0 ? sum / seconds : sum;
        total_load = saturated_add(total_load, load);
        changed = TRUE;
    }
    const int64_t load_change = saturated_sub(load, last_load);
    last_load = load;
    // A read without changes has load 0 and takes part here too, so an idle interval brings the
    // lowest load down to 0 or keeps it below.
    if (load < lowest_load)
        lowest_load = load;
    if (load > highest_load)
        highest_load = load;
    const float average = static_cast<float>(total_load) / static_cast<float>(read_count);

    trace::line(2, "CHILD: dbms_statistics: current load = ", load, ", change = ", load_change);
    trace::line(2, "CHILD: dbms_statistics: lowest load since start = ", lowest_load,
                ", highest load since start = ", highest_load, ", average load = ",
                static_cast<double>(average));
    trace::line(2, "CHILD: dbms_statistics: Done with statistics check : ",
                changed ? "stats changed " : "No stats change ", changed ? 1 : 0);
    *code = 0;
    return changed;
}
