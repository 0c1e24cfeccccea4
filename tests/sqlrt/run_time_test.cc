// The codes that the probe child relies on, each produced through sqlcxt in
// a forked process against a simulated instance.

#include <gtest/gtest.h>

#include "sqlrt.h"
#include "sqlrt_harness.h"

namespace {

// Checks the code, message, fetched fields and log line that each kind of statement gives. Most
// tests start one or more sql_child processes, change the instance with sim between statements and
// compare the replies; the two on malformed descriptors call sqlcxt in the test process and read
// sqlca directly. Connection and cursors belong to one child, while settings, tables, statistics
// and the log are files that all children of a test share. A setting made by sim therefore affects
// later statements of children already running, and its place among the statements is part of each
// test.
const char* const transaction[] = {
    "exec drop TABLE HA_DBMS_LOC",
    "exec create TABLE HA_DBMS_LOC ( CHECK_VALUE NUMBER )",
    "exec insert into HA_DBMS_LOC (CHECK_VALUE) values (1)",
    "commit",
    "exec update HA_DBMS_LOC  set CHECK_VALUE=2",
    "commit",
    "exec drop TABLE HA_DBMS_LOC",
    "commit",
};

class run_time : public instance_test {};

TEST_F(run_time, connection_cycle_and_not_logged_on)
{
    sql_child db;
    EXPECT_EQ(db.code("release"), SQL_NOT_LOGGED_ON);
    EXPECT_EQ(db.code("commit"), SQL_NOT_LOGGED_ON);
    EXPECT_EQ(db.code("open S1"), SQL_NOT_LOGGED_ON);
    EXPECT_EQ(db.code("connect monitor/secret"), 0);
    EXPECT_EQ(db.code("commit"), 0);
    EXPECT_EQ(db.code("release"), 0);
    // The first release ended the connection, so a second one finds none; the connect after it
    // shows that the process can start over.
    EXPECT_EQ(db.code("release"), SQL_NOT_LOGGED_ON);
    EXPECT_EQ(db.code("connect monitor/secret"), 0);
}

TEST_F(run_time, a_forked_process_does_not_share_the_connection)
{
    // The connection belongs to the process that made it: a child forked
    // from a connected process starts unconnected.
    sql_child parent_side;
    ASSERT_EQ(parent_side.code("connect a/b"), 0);
    sql_child other;
    EXPECT_EQ(other.code("commit"), SQL_NOT_LOGGED_ON);
    // The refused commit of the other child has no effect on this connection.
    EXPECT_EQ(parent_side.code("commit"), 0);
}

// Accepted and refused logins run in turn through one child, then every place that could have kept
// the password is searched.
TEST_F(run_time, login_is_checked_and_the_password_never_stored_or_logged)
{
    // The password is read from standard input, so an empty input must be refused and no login
    // set.
    ASSERT_NE(simdbctl({"login", "hamon"}, "").status, 0); // no password on standard input
    ASSERT_EQ(simdbctl({"login", "hamon"}, "Pa55word\n").status, 0);
    struct {
        const char* connect;
        int code;
    } cases[] = {
        {"hamon/Pa55word", 0},
        {"hamon/Pa55word@service", 0},
        {"hamon/pa55word", SQL_LOGIN_DENIED},
        {"hamon/Pa55word2", SQL_LOGIN_DENIED},
        {"other/Pa55word", SQL_LOGIN_DENIED},
        {"hamon", SQL_LOGIN_DENIED},
        {"hamon/", SQL_LOGIN_DENIED},
        {"", SQL_LOGIN_DENIED},
    };
    sql_child db;
    for (const auto& c : cases) {
        const sql_reply r = db.run(std::string("connect ") + c.connect);
        EXPECT_EQ(r.code, c.code) << c.connect;
        // Half of the password is searched for, so that the refused variants, which share it, are
        // covered as well.
        EXPECT_EQ(r.message.find("Pa55"), std::string::npos) << r.message;
    }
    // A refused connect leaves the process unconnected.
    EXPECT_EQ(db.code("commit"), SQL_NOT_LOGGED_ON);
    for (const char* name : {"statements.log", "login", "settings"})
        EXPECT_EQ(read_file(file(name)).find("Pa55word"), std::string::npos) << name;
    const std::string log = read_file(file("statements.log"));
    // The line ends right after the user name, which shows that neither password nor service name
    // is logged.
    EXPECT_NE(log.find(" connect 0 hamon\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" connect -1017 other\n"), std::string::npos) << log;
}

TEST_F(run_time, instance_down_refuses_connects_with_its_code)
{
    sql_child db;
    sim({"down"});
    EXPECT_EQ(db.code("connect a/b"), SQL_NOT_AVAILABLE);
    sim({"down", "-1089"});
    EXPECT_EQ(db.code("connect a/b"), -1089);
    // The refused connects left no connection behind, so commit fails for that reason and not with
    // the code of the instance.
    EXPECT_EQ(db.code("commit"), SQL_NOT_LOGGED_ON);
    sim({"up"});
    EXPECT_EQ(db.code("connect a/b"), 0);
}

TEST_F(run_time, instance_going_down_loses_the_open_connection)
{
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    ASSERT_EQ(db.code("open S1"), 0);
    sim({"down"});
    // The loss is reported once, by the first statement that meets it; the ones after it are
    // simply not logged on.
    EXPECT_EQ(db.code("fetch S1"), SQL_LOST_CONNECTION);
    EXPECT_EQ(db.code("commit"), SQL_NOT_LOGGED_ON); // the connection is gone
    EXPECT_EQ(db.code("release"), SQL_NOT_LOGGED_ON);
    sim({"up"});
    // The connection is checked before the cursor: the same fetch gives the cursor error only
    // after a new connect.
    EXPECT_EQ(db.code("fetch S1"), SQL_NOT_LOGGED_ON);
    ASSERT_EQ(db.code("connect a/b"), 0);
    EXPECT_EQ(db.code("fetch S1"), SQL_INVALID_CURSOR); // cursors went with the connection

    // Down and up again between two statements: still a lost connection.
    sim({"down"});
    sim({"up"});
    // The instance is up again by now, so looking at its present state alone would miss the loss.
    // A connection has to be tied to the period of being up in which it was made.
    EXPECT_EQ(db.code("commit"), SQL_LOST_CONNECTION);
    // Up while already up keeps connections.
    ASSERT_EQ(db.code("connect a/b"), 0);
    // This up starts no new period, so the connection stays valid.
    sim({"up"});
    EXPECT_EQ(db.code("commit"), 0);
}

// Every row gets a code of its own, -7001 for connect down to -7013 for archdest-close, so a code
// left over from another row cannot pass.
TEST_F(run_time, forced_code_for_each_statement_kind)
{
    struct {
        const char* kind;
        // The statements that bring the child to the point where the tested one would be valid.
        // They run before the code is forced, so a row may use its own kind here.
        std::vector<const char*> before; // run first, each must give 0
        const char* statement;
    } cases[] = {
        {"connect", {}, "connect a/b"},
        {"release", {"connect a/b"}, "release"},
        {"commit", {"connect a/b"}, "commit"},
        {"drop", {"connect a/b", "exec create TABLE HA_DBMS_LOC ( CHECK_VALUE NUMBER )"},
         "exec drop TABLE HA_DBMS_LOC"},
        {"create", {"connect a/b"}, "exec create TABLE HA_DBMS_LOC ( CHECK_VALUE NUMBER )"},
        {"insert", {"connect a/b"}, "exec insert into HA_DBMS_LOC (CHECK_VALUE) values (1)"},
        {"update", {"connect a/b"}, "exec update HA_DBMS_LOC  set CHECK_VALUE=2"},
        {"sysstat-open", {"connect a/b"}, "open S1"},
        {"sysstat-fetch", {"connect a/b", "open S1"}, "fetch S1"},
        {"sysstat-close", {"connect a/b", "open S1"}, "close S1"},
        {"archdest-open", {"connect a/b"}, "open S2"},
        {"archdest-fetch", {"connect a/b", "open S2"}, "fetch S2"},
        {"archdest-close", {"connect a/b", "open S2"}, "close S2"},
    };
    int code = -7000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        --code;
        // A new child starts each row unconnected and without open cursors.
        sql_child db;
        for (const char* s : c.before)
            ASSERT_EQ(db.code(s), 0) << s;
        sim({"fail", c.kind, std::to_string(code)});
        const sql_reply r = db.run(c.statement);
        EXPECT_EQ(r.code, code);
        // 13 is the length of the code part of the message: -7001 gives "SIMDB-07001: ", with the
        // number padded to five digits.
        EXPECT_EQ(r.message.substr(0, 13), "SIMDB-0" + std::to_string(-code) + ": ");
        EXPECT_EQ(r.message_length, static_cast<int>(r.message.size()));
        sim({"fail", c.kind, "0"});
        // Other statements are untouched meanwhile, and the next one of the
        // kind runs normally once the setting is cleared.
        const int again = db.code(c.statement);
        // The two other codes are normal results here: insert and update have no table to work on,
        // and the default archive destination has a null error text. For the close rows, 0 also
        // shows that the forced failure left the cursor open.
        EXPECT_TRUE(again == 0 || again == SQL_NULL_FETCHED || again == SQL_NO_SUCH_TABLE) << again;
        // Removes the table that the create row leaves. The result is ignored, since most rows
        // have no table and the release row has no connection.
        db.code("exec drop TABLE HA_DBMS_LOC");
    }
}

// The remaining count is kept in the settings file, which is how commits of different processes
// count together: 3 when set, 1 after one commit from each child, and the whole line gone once it
// has fired.
TEST_F(run_time, forced_code_for_the_nth_statement_counts_over_all_processes_and_fires_once)
{
    sql_child first, second;
    ASSERT_EQ(first.code("connect a/b"), 0);
    ASSERT_EQ(second.code("connect a/b"), 0);
    ASSERT_EQ(first.code("commit"), 0); // before the setting: not counted
    sim({"fail", "commit", "-1555", "3"});
    EXPECT_NE(read_file(file("settings")).find("fail commit -1555 3\n"), std::string::npos);
    EXPECT_EQ(first.code("commit"), 0);
    EXPECT_EQ(first.code("release"), 0); // another kind: not counted
    ASSERT_EQ(first.code("connect a/b"), 0);
    EXPECT_EQ(second.code("commit"), 0);
    // Two commits were counted, one from each child. The release and connect in between did not
    // lower the number.
    EXPECT_NE(read_file(file("settings")).find("fail commit -1555 1\n"), std::string::npos);
    EXPECT_EQ(first.code("commit"), -1555); // the third
    // The line is removed when it fires, so both commits below succeed.
    EXPECT_EQ(read_file(file("settings")).find("fail "), std::string::npos);
    EXPECT_EQ(second.code("commit"), 0);
    EXPECT_EQ(first.code("commit"), 0);
    // A plain setting again hits every statement of the kind.
    sim({"fail", "commit", "-1555", "2"});
    // Replaces the counted setting. Had the count of 2 survived, the first commit below would
    // succeed.
    sim({"fail", "commit", "-1556"});
    EXPECT_EQ(first.code("commit"), -1556);
    EXPECT_EQ(second.code("commit"), -1556);
}

TEST_F(run_time, view_not_granted_gives_942_at_its_open)
{
    sim({"fail", "archdest-open", "-942"});
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    // SQL_NO_SUCH_TABLE is -942, so the forced code looks the same as a real missing view.
    EXPECT_EQ(db.code("open S2"), SQL_NO_SUCH_TABLE);
    // The failed open left no cursor. S1 is unaffected because the forced code applies to the kind
    // archdest-open alone.
    EXPECT_EQ(db.code("fetch S2"), SQL_INVALID_CURSOR);
    EXPECT_EQ(db.code("open S1"), 0);
}

TEST_F(run_time, test_transaction_runs_and_is_logged)
{
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    // Only the first drop fails, since a new instance has no test table yet; the transaction goes
    // on from there.
    const std::vector<int> expected = {SQL_NO_SUCH_TABLE, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(db.code(transaction[i]), expected[i]) << transaction[i];
    const std::vector<std::string> lines = log_lines();
    // One line for the connect and eight for the transaction, so transaction[i] is found in
    // lines[i + 1].
    ASSERT_EQ(lines.size(), 9u);
    const std::string pid = std::to_string(db.pid());
    EXPECT_EQ(lines[0], pid + " connect 0 a");
    // A failed statement is logged too, with its code between the kind and the text.
    EXPECT_EQ(lines[1], pid + " drop -942 drop TABLE HA_DBMS_LOC");
    EXPECT_EQ(lines[2], pid + " create 0 create TABLE HA_DBMS_LOC ( CHECK_VALUE NUMBER )");
    EXPECT_EQ(lines[3], pid + " insert 0 insert into HA_DBMS_LOC (CHECK_VALUE) values (1)");
    EXPECT_EQ(lines[4], pid + " commit 0");
    // The double blank of the statement is kept: the text is logged as it was sent.
    EXPECT_EQ(lines[5], pid + " update 0 update HA_DBMS_LOC  set CHECK_VALUE=2");
    EXPECT_EQ(lines[8], pid + " commit 0");
}

// The requests run in sequence through one child, so a row may depend on those before it: each
// fetch and close needs its open, and release comes last.
TEST_F(run_time, each_statement_is_logged_with_its_kind_and_detail)
{
    struct {
        const char* request;
        const char* line; // behind "PID "
    } cases[] = {
        {"connect a/b@service", "connect 0 a"},
        {"connect x@service", "connect 0 x"},
        {"open S1", "sysstat-open 0 S1 "},
        {"fetch S1", "sysstat-fetch 0 S1"},
        {"close S1", "sysstat-close 0 S1"},
        {"open S2", "archdest-open 0 S2 "},
        {"fetch S2", "archdest-fetch -1405 S2"},
        {"close S2", "archdest-close 0 S2"},
        {"open X select 1 from dual", "open -900 X select 1 from dual"},
        {"fetch X", "fetch -1001 X"},
        {"close X", "close -1001 X"},
        {"exec select 1 from dual", "execute -900 select 1 from dual"},
        {"exec drop TABLE T", "drop -942 drop TABLE T"},
        {"commit", "commit 0"},
        {"release", "release 0"},
    };
    sql_child db;
    for (const auto& c : cases)
        db.run(c.request);
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), sizeof cases / sizeof cases[0]);
    const std::string pid = std::to_string(db.pid()) + " ";
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string expected = pid + cases[i].line;
        if (expected.back() == ' ') // an open of S1 or S2: the query follows
            expected += std::string(cases[i].request).substr(5) == "S1" ? S1_QUERY : S2_QUERY;
        EXPECT_EQ(lines[i], expected) << cases[i].request;
    }
}

// The first child creates and fills the table and goes away; the second must find it through the
// file under tables, then change and drop it.
TEST_F(run_time, test_table_persists_across_processes)
{
    {
        sql_child first;
        ASSERT_EQ(first.code("connect a/b"), 0);
        ASSERT_EQ(first.code(transaction[1]), 0);
        ASSERT_EQ(first.code(transaction[2]), 0);
        sim({"fail", "update", "-1555"});
        // The forced code stops the update before it changes anything, so the file still holds row
        // 1 below. No commit was sent, which shows that the insert reaches the file without one.
        EXPECT_EQ(first.code(transaction[4]), -1555); // leaves the table in place
        sim({"fail", "update", "0"});
    }
    EXPECT_NE(read_file(file("tables/HA_DBMS_LOC")).find("row 1"), std::string::npos);
    sql_child second;
    ASSERT_EQ(second.code("connect a/b"), 0);
    // Creating the table again fails because the first child's table is still there.
    EXPECT_EQ(second.code(transaction[1]), SQL_NAME_IN_USE);
    EXPECT_EQ(second.code(transaction[4]), 0);
    // The update changed the stored value from 1 to 2.
    EXPECT_NE(read_file(file("tables/HA_DBMS_LOC")).find("row 2"), std::string::npos);
    EXPECT_EQ(second.code(transaction[0]), 0);
    // With the table gone, drop, insert and update must each report that it is missing.
    EXPECT_EQ(second.code(transaction[0]), SQL_NO_SUCH_TABLE);
    EXPECT_EQ(second.code(transaction[2]), SQL_NO_SUCH_TABLE);
    EXPECT_EQ(second.code(transaction[4]), SQL_NO_SUCH_TABLE);
}

TEST_F(run_time, sql_texts_that_are_not_understood)
{
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    ASSERT_EQ(db.code("exec CREATE table ha_dbms_loc(check_value number)"), 0); // case and blanks are free
    // The table was created in lower case and is found in upper case; otherwise the error would be
    // a missing table and not an unknown column.
    EXPECT_EQ(db.code("exec insert into HA_DBMS_LOC (OTHER) values (1)"), SQL_INVALID_IDENTIFIER);
    // A table name is also a file name under tables, so a text with path parts like ../x must not
    // be accepted as one.
    for (const char* bad : {"exec select 1 from dual", "exec drop TABLE", "exec drop TABLE A B", "exec drop TABLE ../x",
                            "exec update HA_DBMS_LOC set CHECK_VALUE=x", "exec ", "open S9 select * from tab"})
        EXPECT_EQ(db.code(bad), SQL_INVALID_STATEMENT) << bad;
}

// Reads the cursor to its end and then past it, including a statistic added before the open.
TEST_F(run_time, sysstat_cursor_delivers_rows_in_statistic_order)
{
    // Added last but numbered 3, so it has to appear in its place by number and not at the end.
    sim({"stat", "3", "zeta", "1.5"});
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    ASSERT_EQ(db.code("open S1"), 0);
    std::vector<int> numbers;
    sql_reply r;
    for (;;) {
        r = db.run("fetch S1");
        if (r.code != 0)
            break;
        ASSERT_EQ(r.fields.size(), 4u);
        EXPECT_EQ(r.fields[3], "canary ok");
        numbers.push_back(std::stoi(r.fields[0]));
        if (r.fields[1] == "zeta") {
            EXPECT_EQ(r.fields[2], "1.5");
        }
        if (r.fields[1] == "redo size") {
            EXPECT_EQ(r.fields[2], "1048576");
        }
    }
    EXPECT_EQ(r.code, SQL_NO_DATA);
    // The end of the rows is a lasting state: further fetches repeat it until the cursor is
    // closed, and only then do they report an invalid cursor.
    EXPECT_EQ(db.code("fetch S1"), SQL_NO_DATA);
    // The 13 statistics of a new instance and the one added above.
    EXPECT_EQ(numbers.size(), 14u);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(db.code("close S1"), 0);
    EXPECT_EQ(db.code("close S1"), SQL_INVALID_CURSOR);
    EXPECT_EQ(db.code("fetch S1"), SQL_INVALID_CURSOR);
}

TEST_F(run_time, open_reruns_the_query_and_sees_changes_made_in_between)
{
    // With numbers 0 and 1 gone, user commits is the first row, so a single fetch after each open
    // reaches it.
    sim({"stat-remove", "0"});
    sim({"stat-remove", "1"});
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    ASSERT_EQ(db.code("open S1"), 0);
    ASSERT_EQ(db.run("fetch S1").fields.at(2), "120"); // user commits
    // Raises the stored value from 120 to 125 while the cursor is open.
    sim({"bump", "user commits", "5"});
    // The open cursor keeps the rows of its open ...
    ASSERT_EQ(db.run("fetch S1").fields.at(1), "user rollbacks");
    // A failed fetch must leave the cursor usable, because the open below comes without a close.
    sim({"fail", "sysstat-fetch", "-1089"});
    EXPECT_EQ(db.code("fetch S1"), -1089);
    sim({"fail", "sysstat-fetch", "0"});
    // ... and opening it again, still open after the failed fetch, runs the
    // query afresh.
    ASSERT_EQ(db.code("open S1"), 0);
    const sql_reply first = db.run("fetch S1");
    EXPECT_EQ(first.fields.at(1), "user commits");
    // The new open starts at the first row again and reads the raised value.
    EXPECT_EQ(first.fields.at(2), "125");
}

// An empty argument to dest stands for a null column. Of the rows below, 2 fails the status
// condition and 3 the target condition; 5 and 6 are delivered after the default row.
TEST_F(run_time, archive_dest_cursor_filters_rows_and_reports_null_columns)
{
    const std::string arch = file("arch");
    sim({"dest", "2", "INACTIVE", "PRIMARY", "/inactive", ""});
    sim({"dest", "3", "VALID", "STANDBY", "/standby", ""});
    // A null status compared with 'INACTIVE' is not true in SQL, so this row is left out although
    // its status is not INACTIVE.
    sim({"dest", "4", "", "PRIMARY", "/null-status", ""});
    sim({"dest", "5", "ERROR", "PRIMARY", "/full", "ORA-19504: failed to create file"});
    sim({"dest", "6", "VALID", "PRIMARY", "", "x"});
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    ASSERT_EQ(db.code("open S2"), 0);
    sql_reply r = db.run("fetch S2");
    // The code is a notice about a null column; the row is still delivered, with an empty string
    // in the place of the null.
    EXPECT_EQ(r.code, SQL_NULL_FETCHED); // the healthy default row has no error text
    EXPECT_EQ(r.fields, (std::vector<std::string>{"VALID", arch, "", "canary ok"}));
    r = db.run("fetch S2");
    // All three columns have a value in this row, so the fetch gives plain success.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.fields, (std::vector<std::string>{"ERROR", "/full", "ORA-19504: failed to create file", "canary ok"}));
    r = db.run("fetch S2");
    EXPECT_EQ(r.code, SQL_NULL_FETCHED);
    // Here the destination is the null column, which shows that the code does not depend on the
    // error text alone.
    EXPECT_EQ(r.fields, (std::vector<std::string>{"VALID", "", "x", "canary ok"}));
    EXPECT_EQ(db.code("fetch S2"), SQL_NO_DATA);
    EXPECT_EQ(db.code("close S2"), 0);
}

TEST_F(run_time, varchar_output_never_passes_its_size)
{
    const std::string long_name(100, 'n');
    // The negative number sorts this statistic before all others, so the first fetch returns it.
    sim({"stat", "-1", long_name, "7"});
    // Replaces the default destination with values beyond each column's room: 12 characters for 9,
    // 300 for 256, and 257 for 256, which is over by just one.
    sim({"dest", "1", "VALID-LONGER", "PRIMARY", std::string(300, 'd'), std::string(257, 'e')});
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    ASSERT_EQ(db.code("open S1"), 0);
    sql_reply r = db.run("fetch S1");
    EXPECT_EQ(r.code, SQL_TRUNCATED);
    EXPECT_EQ(r.fields.at(1), long_name.substr(0, 65));
    // The fixed last field must still be intact after a value that was too long.
    EXPECT_EQ(r.fields.at(3), "canary ok");
    ASSERT_EQ(db.code("open S2"), 0);
    r = db.run("fetch S2");
    EXPECT_EQ(r.code, SQL_TRUNCATED);
    // All three columns are cut in the same fetch, each at its own size, and the code is given
    // once for the row.
    EXPECT_EQ(r.fields, (std::vector<std::string>{"VALID-LON", std::string(256, 'd'), std::string(256, 'e'),
                                                  "canary ok"}));
}

TEST_F(run_time, message_text_is_at_most_70_characters_with_its_length)
{
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    const sql_reply ok = db.run("commit");
    // Success leaves an empty message, so the length has to be 0 and not that of an earlier text.
    EXPECT_EQ(ok.message_length, 0);
    const sql_reply missing = db.run("exec drop TABLE NOT_THERE");
    EXPECT_EQ(missing.code, SQL_NO_SUCH_TABLE);
    EXPECT_EQ(missing.message, "SIMDB-00942: table or view does not exist");
    EXPECT_EQ(missing.message_length, static_cast<int>(missing.message.size()));
    // A long reason is cut at 70 characters.
    setenv("SIMDB_DIR", (folder.path() + "/" + std::string(150, 'z')).c_str(), 1);
    // Started after SIMDB_DIR was changed, so this child looks for the instance under the long
    // path, while db keeps the path it started with.
    sql_child lost(folder.file("stderr"));
    const sql_reply r = lost.run("connect a/b");
    EXPECT_EQ(r.code, SQL_INSTANCE_UNUSABLE);
    // The prefix takes 42 of the 70 characters, which leaves 28 for the reason.
    EXPECT_EQ(r.message_length, 70);
    EXPECT_EQ(r.message.size(), 70u);
    EXPECT_EQ(r.message.substr(0, 42), "SIMDB-20000: simulated instance unusable: ");
}

// These calls run in the test process itself, which is possible because a malformed statement is
// refused before any connection or instance is needed.
TEST_F(run_time, malformed_descriptors_are_refused)
{
    sqlcxt(nullptr);
    EXPECT_EQ(sqlca.sqlcode, SQL_BAD_STATEMENT);
    sql_statement st = {};
    st.kind = SQL_CONNECT; // no user string
    sqlcxt(&st);
    EXPECT_EQ(sqlca.sqlcode, SQL_BAD_STATEMENT);
    SQL_VARCHAR(4) user;
    // The length is one more than the 4 bytes that the host variable declares; accepting it would
    // read past the buffer.
    user.len = 5; // beyond its size
    sql_host_var var = {&user, 4, SQL_HOST_VARCHAR};
    st.var_count = 1;
    st.vars = &var;
    sqlcxt(&st);
    EXPECT_EQ(sqlca.sqlcode, SQL_BAD_STATEMENT);
    // Clears the host variable of the connect, so that the missing cursor name is the one thing
    // wrong with the fetch.
    st = {};
    st.kind = SQL_FETCH; // no cursor name
    sqlcxt(&st);
    EXPECT_EQ(sqlca.sqlcode, SQL_BAD_STATEMENT);
    EXPECT_LE(sqlca.sqlerrm.sqlerrml, 70);
}

// Each row has a fault of its own, and the message must name it. General checks on the host
// variables come before those of the statement kind: a connect with an unknown variable type is
// told about the type, not that it needs a VARCHAR.
TEST_F(run_time, malformed_descriptors_name_their_fault)
{
    SQL_VARCHAR(4) user = {2, {'a', '/'}};
    SQL_VARCHAR(4) too_long = {5, {'a', '/', 'b', 'c'}};
    int32_t number = 0;
    sql_host_var beyond = {&too_long, 4, SQL_HOST_VARCHAR};
    sql_host_var no_address = {nullptr, 4, SQL_HOST_VARCHAR};
    sql_host_var bad_type = {&number, 4, static_cast<sql_host_type>(0)};
    sql_host_var no_size = {&user, 0, SQL_HOST_VARCHAR};
    sql_host_var int32 = {&number, 4, SQL_HOST_INT32};
    // The first variable is valid, so the message must name number 2: host variables are counted
    // from 1.
    sql_host_var two[2] = {int32, no_address};
    struct {
        sql_statement statement;
        const char* reason;
    } cases[] = {
        {{SQL_CONNECT, nullptr, nullptr, 1, nullptr}, "host variables missing"},
        {{SQL_FETCH, nullptr, "S1", 2, two}, "host variable 2 has no address"},
        {{SQL_CONNECT, nullptr, nullptr, 1, &bad_type}, "host variable 1 has an unknown type"},
        {{SQL_CONNECT, nullptr, nullptr, 1, &no_size}, "VARCHAR host variable 1 has a size outside 1 to 65535"},
        {{SQL_OPEN, nullptr, nullptr, 0, nullptr}, "cursor statement without a cursor name"},
        {{SQL_CLOSE, nullptr, "", 0, nullptr}, "cursor statement without a cursor name"},
        {{SQL_CONNECT, nullptr, nullptr, 0, nullptr}, "connect needs one VARCHAR host variable"},
        {{SQL_CONNECT, nullptr, nullptr, 1, &int32}, "connect needs one VARCHAR host variable"},
        {{SQL_CONNECT, nullptr, nullptr, 1, &beyond}, "connect string length beyond the VARCHAR's size"},
        {{SQL_EXECUTE, nullptr, nullptr, 0, nullptr}, "execute without an SQL text"},
        {{SQL_OPEN, nullptr, "S1", 0, nullptr}, "open without a query"},
        {{static_cast<sql_statement_kind>(0), nullptr, nullptr, 0, nullptr}, "unknown statement kind 0"},
    };
    for (const auto& c : cases) {
        sqlcxt(&c.statement);
        const std::string text = "SIMDB-20001: malformed statement: " + std::string(c.reason);
        EXPECT_EQ(sqlca.sqlcode, SQL_BAD_STATEMENT) << c.reason;
        // The text is compared by its length field, not up to a zero byte. The prefix has 34
        // characters, so a reason longer than 36, such as the one on the VARCHAR size, is expected
        // cut.
        EXPECT_EQ(std::string(sqlca.sqlerrm.sqlerrmc, sqlca.sqlerrm.sqlerrml), text.substr(0, 70)) << c.reason;
    }
    EXPECT_TRUE(log_lines().empty()); // none of them is logged
}

// The cursor name S1 decides which host variables the child fetches into, while the query given
// with the open decides the columns, so the two can be made to disagree.
TEST_F(run_time, fetch_variables_must_fit_the_select_list)
{
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    // The S1 form (int32, VARCHAR, double) does not fit three text columns.
    EXPECT_EQ(db.code("open S1 select status ,destination ,error  from v$archive_dest where (status<>'INACTIVE' and "
                      "target='PRIMARY')"),
              0);
    // The open succeeded because it does not involve the fetch variables; the mismatch can first
    // be noticed here.
    EXPECT_EQ(db.code("fetch S1"), SQL_INCONSISTENT_TYPES);
}

} // namespace
