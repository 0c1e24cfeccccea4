// The SQL unit against the simulated database. The unit keeps its state
// (connection, counter history, archive flags) for the life of a process,
// as in a probe child, so every case runs in a forked process of its own.

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oracle_sql.h"
#include "program_run.h"
#include "temp_dir.h"
#include "text_search.h"
#include "trace.h"

namespace {

// Gives a test its own simulated instance and trace file in a temp folder. The test prepares the
// instance with ctl() and login(), runs the SQL unit in in_child(), and then judges the trace and
// the instance's statement log, both of which outlive the forked process.
class oracle_sql_test : public ::testing::Test {
protected:
    temp_dir dir;
    std::string db;
    std::string trace_path;

    void SetUp() override
    {
        db = dir.file("db");
        trace_path = dir.file("trace");
        ASSERT_TRUE(ctl({"create"}));
    }

    // Stopping a background process that was never started may fail, so only the end of the
    // children is checked.
    void TearDown() override
    {
        ctl({"bg-stop"});
        EXPECT_TRUE(end_children());
    }

    bool ctl(const std::vector<std::string>& args) { return run_simdbctl(db, args).status == 0; }

    // Sets the password that the instance expects from user. It is passed apart from the argument
    // list, with a line end.
    bool login(const std::string& user, const std::string& password)
    {
        return run_simdbctl(db, {"login", user}, password + "\n").status == 0;
    }

    // Runs body in a forked process that traces at level 2 to the trace
    // file and talks to the instance; its expectations decide its status.
    void in_child(const std::function<void()>& body)
    {
        // The instance folder is put into the environment of the forked process only. A second
        // call within one test starts again without connection or counter history, but it appends
        // to the same trace file.
        const int status = run_in_child([&] {
            setenv("SIMDB_DIR", db.c_str(), 1);
            trace::trace_level = 2;
            trace::open_trace_file(trace_path.c_str());
            body();
        });
        EXPECT_EQ(status, 0) << "the forked case failed\n" << trace();
    }

    std::string trace() const { return strip_time_stamps(read_file(trace_path)); }
    // The log belongs to the instance, so it collects the statements of all forked processes of a
    // test.
    std::string statements() const { return read_file(db + "/statements.log"); }
};

// The statement log's lines as "KIND CODE DETAIL", without the pid.
std::vector<std::string> statement_lines(const std::string& log)
{
    // Cuts each line after its first blank: "4711 connect 0 scott" becomes "connect 0 scott". The
    // pid differs from run to run, so whole lines could not be compared.
    std::vector<std::string> lines;
    for (const std::string& line : lines_with(log, " ")) {
        const size_t blank = line.find(' ');
        lines.push_back(line.substr(blank + 1));
    }
    return lines;
}

// Connects and checks that the returned code and the one stored through the pointer agree. The odd
// starting value makes a call that forgets to store its code fail the comparison.
long connect(const char* connect_string)
{
    long code = 12345;
    const long result = oracle_connect(connect_string, &code);
    EXPECT_EQ(result, code);
    return result;
}

// The statements of one transaction in order, compared character by character, including the two
// blanks in the update. The drop appears twice: at the start it removes a table left by a broken
// transaction, at the end the table just created.
const char* const transaction_texts[] = {
    "drop TABLE HA_DBMS_LOC",
    "create TABLE HA_DBMS_LOC ( CHECK_VALUE NUMBER )",
    "insert into HA_DBMS_LOC (CHECK_VALUE) values (1)",
    "update HA_DBMS_LOC  set CHECK_VALUE=2",
    "drop TABLE HA_DBMS_LOC",
};

} // namespace

TEST_F(oracle_sql_test, ConnectShowsOnlyTheUserAndNeverThePassword)
{
    ASSERT_TRUE(login("scott", "tiger"));
    in_child([] {
        // A wrong password and a string without any password are both refused with -1017; only the
        // third attempt gets in. The trace therefore has three lines with the user name and two
        // with an error.
        EXPECT_EQ(connect("scott/Bad7secret@orcl"), -1017);
        EXPECT_EQ(connect("scott"), -1017);
        EXPECT_EQ(connect("scott/tiger"), 0);
    });
    const std::string text = trace();
    EXPECT_EQ(occurrences(text, "CHILD: Connecting to ORACLE as user: scott\n"), 3) << text;
    EXPECT_EQ(occurrences(text, "CHILD: connect: SQL error: -1017: "), 2) << text;
    EXPECT_EQ(text.find("tiger"), std::string::npos) << text;
    EXPECT_EQ(text.find("Bad7secret"), std::string::npos) << text;
    // The statement log of the instance must not show a password either.
    EXPECT_EQ(statements().find("tiger"), std::string::npos);
    EXPECT_EQ(statements().find("Bad7secret"), std::string::npos);
}

TEST_F(oracle_sql_test, ConnectStringOfHundredCharactersIsSentWholeLongerOnesAreRefused)
{
    const std::string user = "scott";
    // 100 - 5 - 1 = 94 letters, so that user, slash and password together make exactly 100
    // characters.
    const std::string password(100 - user.size() - 1, 'p');
    ASSERT_TRUE(login(user, password));
    const std::string exact = user + "/" + password;
    // This is the valid string plus one character. If it were cut to 100 characters it would
    // connect successfully, so the refusal proves that it is not shortened.
    const std::string longer = exact + "x";
    ASSERT_EQ(exact.size(), 100u);
    in_child([&] {
        EXPECT_EQ(connect(longer.c_str()), ORACLE_CONNECT_STRING_TOO_LONG);
        EXPECT_EQ(connect(exact.c_str()), 0);
    });
    const std::vector<std::string> lines = statement_lines(statements());
    // Only the string of 100 characters reached the database. The longer one was refused before
    // anything was sent, so it left no line.
    ASSERT_EQ(lines.size(), 1u) << statements();
    EXPECT_EQ(lines[0], "connect 0 scott");
    const std::string text = trace();
    EXPECT_NE(text.find("CHILD: Connecting to ORACLE as user: scott\n"
                        "CHILD: connect: SQL error: -99998: connect string longer than 100 "
                        "characters\n"),
              std::string::npos)
        << text;
    // A run of the password's letters is enough to show that no part of it was traced, not even a
    // shortened one.
    EXPECT_EQ(text.find("ppp"), std::string::npos) << text;
}

TEST_F(oracle_sql_test, DisconnectWithoutConnectionSucceeds)
{
    in_child([] {
        // A nonzero start shows that the code is set to 0 even when there is nothing to
        // disconnect.
        long code = 1;
        EXPECT_EQ(oracle_disconnect(&code), 0);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(connect("scott/tiger"), 0);
        EXPECT_EQ(oracle_disconnect(&code), 0);
        EXPECT_EQ(code, 0);
    });
    // The whole trace is compared, so a successful connect may add nothing beyond its one line.
    EXPECT_EQ(trace(), "CHILD: Not connected. No need to disconnect\n"
                       "CHILD: Connecting to ORACLE as user: scott\n"
                       "CHILD: Successfuly disconnected from Oracle\n");
}

TEST_F(oracle_sql_test, DisconnectErrorIsReturned)
{
    // The failure applies to the release of the connection only; the connect before it still
    // succeeds.
    ASSERT_TRUE(ctl({"fail", "release", "-3114"}));
    in_child([] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        long code = 0;
        // The database's code is handed on with its sign, both as the result and through the
        // pointer.
        EXPECT_EQ(oracle_disconnect(&code), -3114);
        EXPECT_EQ(code, -3114);
    });
    EXPECT_NE(trace().find("CHILD: Disconnect: SQL error: -3114: "), std::string::npos) << trace();
}

TEST_F(oracle_sql_test, TransactionRunsItsStatementsInOrder)
{
    in_child([] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        long code = 1;
        EXPECT_EQ(oracle_transaction(&code), 0);
        EXPECT_EQ(code, 0);
    });
    std::vector<std::string> expected = {"connect 0 scott"};
    // A new instance has no such table, so the first drop fails with -942, table or view does not
    // exist. The transaction accepts this code and goes on.
    expected.push_back(std::string("drop -942 ") + transaction_texts[0]);
    expected.push_back(std::string("create 0 ") + transaction_texts[1]);
    expected.push_back(std::string("insert 0 ") + transaction_texts[2]);
    // Commits follow the insert, the update and the last drop; none is sent after the create.
    expected.push_back("commit 0 ");
    expected.push_back(std::string("update 0 ") + transaction_texts[3]);
    expected.push_back("commit 0 ");
    expected.push_back(std::string("drop 0 ") + transaction_texts[4]);
    expected.push_back("commit 0 ");
    // A commit has no detail text, so its line ends in a blank. Trailing blanks are removed on
    // both sides, which keeps the comparison independent of them.
    std::vector<std::string> lines = statement_lines(statements());
    for (std::string& line : lines)
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
    for (std::string& line : expected)
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
    EXPECT_EQ(lines, expected) << statements();
    // The last drop took effect, so a complete transaction leaves nothing behind.
    EXPECT_FALSE(file_exists(db + "/tables/HA_DBMS_LOC"));
}

TEST_F(oracle_sql_test, FailedUpdateLeavesTheTableAndTheNextTransactionRecovers)
{
    ASSERT_TRUE(ctl({"fail", "update", "-1555"}));
    in_child([&] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        long code = 0;
        EXPECT_EQ(oracle_transaction(&code), -1555);
        EXPECT_EQ(code, -1555);
        // The failure came after the create and before the last drop, so the table is still there
        // for the next transaction to find.
        EXPECT_TRUE(file_exists(db + "/tables/HA_DBMS_LOC"));
        // A failure set with ctl() stays in force until it is set to 0, also for a process that is
        // already running.
        ASSERT_TRUE(ctl({"fail", "update", "0"}));
        EXPECT_EQ(oracle_transaction(&code), 0);
        EXPECT_EQ(code, 0);
    });
    const std::string text = trace();
    EXPECT_EQ(occurrences(text, "CHILD: oracle_transaction failed at : location -1555 : "), 1)
        << text;
    const std::string log = statements();
    // Nothing after the failed update; the next transaction drops the table first.
    EXPECT_NE(log.find(" update -1555 update HA_DBMS_LOC  set CHECK_VALUE=2\n"), std::string::npos)
        << log;
    // The search for the drop starts here. It is the first drop of the second transaction, and
    // this time it finds a table and succeeds with 0.
    const size_t failed = log.find(" update -1555 ");
    EXPECT_NE(log.find(" drop 0 drop TABLE HA_DBMS_LOC\n", failed), std::string::npos) << log;
    // The second transaction commits three times. A commit after the failed update would make it
    // four.
    EXPECT_EQ(lines_with(log.substr(failed), " commit ").size(), 3u) << log;
    EXPECT_FALSE(file_exists(db + "/tables/HA_DBMS_LOC"));
}

// Counterpart to the accepted -942: another error of the first drop, here -54, ends the
// transaction, and the log shows that no create was sent.
TEST_F(oracle_sql_test, FailedFirstDropStopsTheTransaction)
{
    ASSERT_TRUE(ctl({"fail", "drop", "-54"}));
    in_child([] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        long code = 0;
        EXPECT_EQ(oracle_transaction(&code), -54);
        EXPECT_EQ(code, -54);
    });
    EXPECT_NE(trace().find(" CHILD: DROP TABLE : SQL error: -54 : "), std::string::npos) << trace();
    EXPECT_EQ(statements().find(" create "), std::string::npos) << statements();
}

TEST_F(oracle_sql_test, DisabledTransactionTouchesNoTable)
{
    in_child([] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        // The flag is a global of the SQL unit. Setting it in the forked process leaves the test
        // process and other cases untouched.
        transactions_disabled = 1;
        long code = 1;
        EXPECT_EQ(oracle_transaction(&code), 0);
        EXPECT_EQ(code, 0);
    });
    EXPECT_NE(trace().find("CHILD: oracle_transaction: transactions disabled, no action taken\n"),
              std::string::npos);
    // The one line is the connect; the transaction returned 0 without sending a statement.
    EXPECT_EQ(statement_lines(statements()).size(), 1u) << statements();
}

TEST_F(oracle_sql_test, StatisticsFirstReadThenChangesAndLoad)
{
    in_child([&] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        long code = 1;
        // The first read of a process never reports a change.
        EXPECT_FALSE(oracle_statistics(&code));
        EXPECT_EQ(code, 0);
        code = 1;
        EXPECT_FALSE(oracle_statistics(&code));
        EXPECT_EQ(code, 0);
        // Two different counters change between the reads. Their differences are added: 7 + 3 =
        // 10.
        ASSERT_TRUE(ctl({"bump", "user commits", "7"}));
        ASSERT_TRUE(ctl({"bump", "redo size", "3"}));
        // Less than a second apart: the load is the sum.
        EXPECT_TRUE(oracle_statistics(&code));
        EXPECT_EQ(code, 0);
        // A counter that falls also counts as a change. The sum is -20, which is not 0, so the
        // result is true.
        ASSERT_TRUE(ctl({"bump", "redo size", "-20"}));
        EXPECT_TRUE(oracle_statistics(&code));
    });
    const std::string text = trace();
    // 11 counters per read, 4 reads.
    EXPECT_EQ(occurrences(text, "CHILD: dbms_statistics: stat# "), 44) << text;
    // The first read has nothing to compare with and measures no load, which leaves three
    // measurements in four reads.
    EXPECT_EQ(occurrences(text, "CHILD: dbms_statistics: current load"), 3) << text;
    EXPECT_NE(text.find("(user commits) = "), std::string::npos) << text;
    EXPECT_NE(text.find(" (+7)\n"), std::string::npos) << text;
    // The plus sign is fixed text in front of the number, so a fall of 20 is traced as +-20.
    EXPECT_NE(text.find(" (+-20)\n"), std::string::npos) << text;
    const std::string reads =
        "CHILD: dbms_statistics: current load = 0, change = 0\n"
        "CHILD: dbms_statistics: lowest load since start = 0, highest load since start = 0, "
        "average load = 0\n"
        "CHILD: dbms_statistics: Done with statistics check : No stats change 0\n";
    EXPECT_NE(text.find(reads), std::string::npos) << text;
    // The third read is the second measurement: load 10, change 10 - 0 = 10, lowest 0, highest 10,
    // average (0 + 10) / 2 = 5.
    EXPECT_NE(text.find("CHILD: dbms_statistics: current load = 10, change = 10\n"
                        "CHILD: dbms_statistics: lowest load since start = 0, highest load since "
                        "start = 10, average load = 5\n"
                        "CHILD: dbms_statistics: Done with statistics check : stats changed 1\n"),
              std::string::npos)
        << text;
    // The third measurement: load -20, change -20 - 10 = -30, and the lowest drops to -20. The
    // average is (0 + 10 - 20) / 3 = -3.33333.
    EXPECT_NE(text.find("CHILD: dbms_statistics: current load = -20, change = -30\n"
                        "CHILD: dbms_statistics: lowest load since start = -20, highest load since "
                        "start = 10, average load = -3.33333\n"),
              std::string::npos)
        << text;
    // The first read traces its rows only, each with change 0.
    const std::string first = text.substr(0, text.find("CHILD: dbms_statistics: current load"));
    // The text before the first load line holds the rows of two reads, because the second read
    // traces its rows before its load: 2 * 11 = 22 rows, all without change.
    EXPECT_EQ(occurrences(first, " (+0)\n"), 22) << text;
}

TEST_F(oracle_sql_test, StatisticsRowMatchesEveryNameItBegins)
{
    // Replace the two sort counters by one row named "sorts".
    const std::string log = read_file(db + "/sysstat");
    std::vector<std::string> sorts = lines_with(log, "|sorts (");
    ASSERT_EQ(sorts.size(), 2u) << log;
    // The text in front of the first bar is the number by which ctl() removes the row.
    for (const std::string& row : sorts)
        ASSERT_TRUE(ctl({"stat-remove", row.substr(0, row.find('|'))}));
    // The name "sorts" is the beginning of both removed names, so the single row serves both
    // counters.
    ASSERT_TRUE(ctl({"stat", "900", "sorts", "50"}));
    in_child([&] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        long code = 0;
        EXPECT_FALSE(oracle_statistics(&code));
        ASSERT_TRUE(ctl({"bump", "sorts", "5"}));
        EXPECT_TRUE(oracle_statistics(&code));
    });
    const std::string text = trace();
    // Each read traces the row twice, once for each counter that it fills.
    EXPECT_EQ(occurrences(text, "CHILD: dbms_statistics: stat# 900 (sorts) = 50 (+0)\n"), 2) << text;
    EXPECT_EQ(occurrences(text, "CHILD: dbms_statistics: stat# 900 (sorts) = 55 (+5)\n"), 2) << text;
    // Both slots changed: the sum and the load are 10.
    EXPECT_NE(text.find("CHILD: dbms_statistics: current load = 10, change = 10\n"),
              std::string::npos)
        << text;
}

// A read that fails does not become the basis of later comparisons. The read after it succeeds but
// is again treated as the first: it reports no change and traces no load.
TEST_F(oracle_sql_test, FailedFirstStatisticsReadKeepsTheNextAFirstRead)
{
    ASSERT_TRUE(ctl({"fail", "sysstat-fetch", "-1555"}));
    in_child([&] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        long code = 0;
        EXPECT_FALSE(oracle_statistics(&code));
        EXPECT_EQ(code, -1555);
        ASSERT_TRUE(ctl({"fail", "sysstat-fetch", "0"}));
        EXPECT_FALSE(oracle_statistics(&code));
        EXPECT_EQ(code, 0);
    });
    const std::string text = trace();
    EXPECT_EQ(occurrences(text, "CHILD: dbms_statistics: statistics failed : -1555 : "), 1) << text;
    EXPECT_EQ(text.find("current load"), std::string::npos) << text;
}

TEST_F(oracle_sql_test, ArchiveDestinationInErrorDisablesTransactionsUntilCleared)
{
    const std::string arch = dir.file("arch");
    // The folder has to exist, since the check resolves the destination's path and looks at its
    // free space.
    ASSERT_EQ(system(("mkdir -p '" + arch + "'").c_str()), 0);
    ASSERT_TRUE(ctl({"dest", "1", "ERROR", "PRIMARY", arch, "disk full"}));
    in_child([&] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        check_arch_dest();
        EXPECT_EQ(transactions_disabled, 1);
        check_arch_dest();
        EXPECT_EQ(transactions_disabled, 1);
        // The check reads the status anew each time, so clearing the error between two calls is
        // enough to enable transactions again.
        ASSERT_TRUE(ctl({"dest", "1", "VALID", "PRIMARY", arch, ""}));
        check_arch_dest();
        EXPECT_EQ(transactions_disabled, 0);
        check_arch_dest();
        EXPECT_EQ(transactions_disabled, 0);
        // A status that differs in case is no error.
        ASSERT_TRUE(ctl({"dest", "1", "Error", "PRIMARY", arch, "x"}));
        check_arch_dest();
        EXPECT_EQ(transactions_disabled, 0);
    });
    const std::string text = trace();
    // Five checks are made. Both that see ERROR trace the message and disable transactions, even
    // though the flag was already set at the second.
    EXPECT_EQ(occurrences(text, "Archive log destination " + arch +
                                    " has error condition 'disk full'. Fault monitor transactions "
                                    "will be disabled until the error condition is cleared\n"),
              2)
        << text;
    EXPECT_EQ(occurrences(text, "CHILD: check_arch_dest: error condition detected, disabling "
                                "transactions\n"),
              2);
    // Traced only when the flag goes from 1 to 0. The second check with a valid destination finds
    // it already 0 and does not repeat the message.
    EXPECT_EQ(occurrences(text, "Archive log destination error condition is now clear.Fault monitor "
                                "test transactions are now enabled again\n"),
              1)
        << text;
    EXPECT_EQ(occurrences(text, "CHILD: Archive destination: '" + arch + "', status = ERROR, " +
                                    "error message = 'disk full'\n"),
              2)
        << text;
    EXPECT_NE(text.find("CHILD: Archive destination: '" + arch + "', status = VALID, error message = ''\n"),
              std::string::npos);
    // The sizes depend on the file system that holds the temp folder, so only the fixed text is
    // looked for.
    EXPECT_NE(text.find("CHILD: Archive destination blocks = "), std::string::npos);
    EXPECT_NE(text.find("% kb_avail = "), std::string::npos);
}

TEST_F(oracle_sql_test, UnresolvableDestinationEndsTheCheck)
{
    const std::string arch = dir.file("arch");
    ASSERT_EQ(system(("mkdir -p '" + arch + "'").c_str()), 0);
    // Never created, so resolving the path fails with error 2, no such file or directory.
    const std::string missing = dir.file("missing/dest");
    ASSERT_TRUE(ctl({"dest", "1", "ERROR", "PRIMARY", arch, "e1"}));
    in_child([&] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        check_arch_dest();
        EXPECT_EQ(transactions_disabled, 1);
        // An unresolvable destination ahead of the one in error hides it.
        ASSERT_TRUE(ctl({"dest", "1", "VALID", "PRIMARY", missing, ""}));
        ASSERT_TRUE(ctl({"dest", "2", "ERROR", "PRIMARY", arch, "e2"}));
        // The check stops at destination 1, before it reaches the one in error. As it has found no
        // error until then, it clears the flag that the first check had set.
        check_arch_dest();
        EXPECT_EQ(transactions_disabled, 0);
        // One in error that cannot be resolved still disables.
        ASSERT_TRUE(ctl({"dest", "1", "ERROR", "PRIMARY", missing, "e3"}));
        check_arch_dest();
        EXPECT_EQ(transactions_disabled, 1);
    });
    const std::string text = trace();
    // The second and the third check each fail at this path. The first saw only the existing
    // folder.
    EXPECT_EQ(occurrences(text, "CHILD: resolvepath(" + missing + ") failed: 2\n"), 2) << text;
    // Both failed checks ended at destination 1, so the error text of destination 2 was never
    // traced.
    EXPECT_EQ(text.find("'e2'"), std::string::npos) << text;
    EXPECT_EQ(occurrences(text, "test transactions are now enabled again"), 1) << text;
    EXPECT_EQ(occurrences(text, "has error condition 'e3'"), 1) << text;
}

TEST_F(oracle_sql_test, ViewNotGrantedIsReportedOncePerProcess)
{
    ASSERT_TRUE(ctl({"fail", "archdest-open", "-942"}));
    in_child([] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        // Set by hand to show that a check that cannot open the view does not enable transactions.
        // The second process starts with 0 and shows that it does not disable them either.
        transactions_disabled = 1;
        check_arch_dest();
        check_arch_dest();
        EXPECT_EQ(transactions_disabled, 1);
    });
    in_child([] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        check_arch_dest();
        EXPECT_EQ(transactions_disabled, 0);
    });
    const std::string text = trace();
    // Three checks but two messages: the second check of the first process stays silent, and the
    // second process, whose memory of the report starts afresh, reports once more.
    EXPECT_EQ(occurrences(text, "Fault monitor cannot access view sys.v$archive_dest view. Please "
                                "ensure the fault monitor user is granted select permission to "
                                "this view\n"),
              2)
        << text;
    EXPECT_EQ(text.find("CHILD: Archive destination: "), std::string::npos) << text;
}

TEST_F(oracle_sql_test, FailedArchiveFetchLeavesTheFlag)
{
    ASSERT_TRUE(ctl({"fail", "archdest-fetch", "-1555"}));
    in_child([] {
        ASSERT_EQ(connect("scott/tiger"), 0);
        // Starting from 1 makes the point visible: a fetch that fails is not taken as proof that
        // the destinations are in order, so the flag is not cleared.
        transactions_disabled = 1;
        check_arch_dest();
        EXPECT_EQ(transactions_disabled, 1);
    });
    EXPECT_NE(trace().find("CHILD: check_arch_dest: failed: -1555 : "), std::string::npos) << trace();
}
