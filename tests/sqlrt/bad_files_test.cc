// A bad instance file gives SQL_INSTANCE_UNUSABLE and a message on standard
// error that names the file and line; the process goes on.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sqlrt.h"
#include "sqlrt_harness.h"

namespace {

// Each test here puts the files or environment of a simulated instance into a chosen state, starts
// an sql_child on it and sends statements, then compares the reply code with what the child wrote
// to its error file. The order matters: a child is started only after SIMDB_DIR is set, and a file
// is spoiled only after the steps that still need it whole. The last test is the counterpart, with
// unusual but valid files that must be read correctly.
class bad_files : public instance_test {};

// Each row is one round: good settings, a new child, a connect if needed, the bad file, then the
// statement twice. The second run shows that the first error neither ended the process nor was
// forgotten.
TEST_F(bad_files, give_a_clear_error_and_never_a_crash)
{
    struct {
        const char* file;
        // A std::string with an explicit length can hold a zero byte, which a plain C string would
        // end at.
        std::string content;
        const char* statement; // after "connect a/b" unless it is the connect
        const char* message;   // on standard error, after "simdb: <dir>/"
    } cases[] = {
        {"settings", "state sideways\n", "connect a/b", "settings:1: expected \"state up\" or \"state down\""},
        {"settings", "# ok\n\nfrobnicate 1\n", "connect a/b", "settings:3: unknown setting 'frobnicate'"},
        {"settings", "fail commit often\n", "connect a/b", "settings:1: bad code 'often'"},
        {"settings", "fail commit 99999999999\n", "connect a/b", "settings:1: bad code '99999999999'"},
        {"settings", "fail nothing -1\n", "connect a/b", "settings:1: expected \"fail <kind> <code> [<n-th>]\""},
        {"settings", "hang commit nan\n", "connect a/b", "settings:1: bad seconds 'nan'"},
        {"settings", "down-code 0\n", "connect a/b", "settings:1: expected \"down-code <negative code>\""},
        {"settings", "startup 0x10\n", "connect a/b", "settings:1: expected \"startup <count from 1>\""},
        {"settings", std::string("state up\n\x01\xff\x00junk", 14), "connect a/b", "settings:2: unknown setting"},
        {"settings", std::string(2 << 20, '#'), "connect a/b", "settings: larger than 1048576 bytes"},
        {"login", "user x\n", "connect a/b", "login: needs a \"user\" and a \"password\" line"},
        {"login", "user x\npassword sha256 zz 00\n", "connect a/b", "login:2: bad salt or digest"},
        {"sysstat", "1|a|1\n2 no separators\n", "open S1", "sysstat:2: expected \"<statistic#>|<name>|<value>\""},
        {"sysstat", "x|a|1\n", "open S1", "sysstat:1: bad statistic# 'x'"},
        {"sysstat", "1|a|1e999\n", "open S1", "sysstat:1: bad value '1e999'"},
        {"archive_dest", "VALID|PRIMARY\n", "open S2",
         "archive_dest:1: expected \"<status>|<target>|<destination>|<error>\""},
        {"tables/HA_DBMS_LOC", "row 1\n", "exec drop TABLE HA_DBMS_LOC",
         "tables/HA_DBMS_LOC:1: expected \"column <name> <type>\" first"},
        {"tables/HA_DBMS_LOC", "column C NUMBER\nrow one\n", "exec drop TABLE HA_DBMS_LOC",
         "tables/HA_DBMS_LOC:2: bad value 'one'"},
    };
    // Kept because many rows overwrite settings, and the end of each round deletes the file that
    // was spoiled.
    const std::string settings = read_file(file("settings"));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A separate error file for each round (stderr1, stderr2, ...) keeps a message of an
        // earlier round from satisfying the search below.
        const std::string err_path = folder.file("stderr" + std::to_string(++n));
        write_file(file("settings"), settings);
        sql_child db(err_path);
        // This connect must come before the bad content is written, so that the failure belongs to
        // the statement under test.
        if (std::string(c.statement) != "connect a/b") {
            ASSERT_EQ(db.code("connect a/b"), 0);
        }
        // The child is already running here, so the error also proves that the file is read at the
        // statement and not just at process start.
        write_file(file(c.file), c.content);
        const sql_reply r = db.run(c.statement);
        EXPECT_EQ(r.code, SQL_INSTANCE_UNUSABLE);
        // 42 is the length of this prefix with its trailing blank; the reason follows it.
        EXPECT_EQ(r.message.substr(0, 42), "SIMDB-20000: simulated instance unusable: ");
        const std::string err = read_file(err_path);
        // A substring search, so a row may give just the start of a message, as the one with
        // unprintable bytes does.
        EXPECT_NE(err.find("simdb: " + dir() + "/" + c.message), std::string::npos) << err;
        // The process is alive and answers the next statement.
        EXPECT_EQ(db.code(c.statement), SQL_INSTANCE_UNUSABLE);
        // Without this a bad login file would also fail the connects of the later sysstat and
        // archive_dest rounds.
        unlink(file(c.file).c_str());
    }
}

TEST_F(bad_files, missing_or_unset_instance)
{
    const std::string err_path = folder.file("stderr");
    {
        // The child takes its environment from this process when it starts, so the variable has to
        // change first.
        unsetenv("SIMDB_DIR");
        sql_child db(err_path);
        EXPECT_EQ(db.code("connect a/b"), SQL_INSTANCE_UNUSABLE);
    }
    EXPECT_NE(read_file(err_path).find("simdb: SIMDB_DIR is not set"), std::string::npos);
    setenv("SIMDB_DIR", folder.path().c_str(), 1); // a folder that holds no instance
    {
        sql_child db(err_path);
        EXPECT_EQ(db.code("connect a/b"), SQL_INSTANCE_UNUSABLE);
    }
    EXPECT_NE(read_file(err_path).find(folder.path() + ": not a simulated instance"), std::string::npos);
    setenv("SIMDB_DIR", dir().c_str(), 1);
    // A directory takes the place of settings: the name still exists, which sets this apart from
    // the missing instance above.
    ASSERT_EQ(rename(file("settings").c_str(), file("x").c_str()), 0);
    ASSERT_EQ(mkdir(file("settings").c_str(), 0755), 0);
    {
        sql_child db(err_path);
        EXPECT_EQ(db.code("connect a/b"), SQL_INSTANCE_UNUSABLE);
    }
    EXPECT_NE(read_file(err_path).find(file("settings") + ": not a regular file"), std::string::npos);
}

// Covers what simdbctl would not write itself: a comment line, statistics out of order and a
// separator inside a field.
TEST_F(bad_files, hand_written_files_in_the_documented_form_work)
{
    write_file(file("settings"), "# by hand\nstate up\nfail commit -1555\n");
    write_file(file("sysstat"), "2|b|2.5\n1|a|-3\n");
    // The first two bars end status and target and the last bar starts the error text, so the
    // destination keeps its own bar: "/x|y" with error "z".
    write_file(file("archive_dest"), "VALID|PRIMARY|/x|y|z\n");
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    EXPECT_EQ(db.code("commit"), -1555);
    ASSERT_EQ(db.code("open S1"), 0);
    // Statistic 1 stands second in the file yet is fetched first, because rows come in order of
    // their number.
    EXPECT_EQ(db.run("fetch S1").fields, (std::vector<std::string>{"1", "a", "-3", "canary ok"}));
    ASSERT_EQ(db.code("open S2"), 0);
    EXPECT_EQ(db.run("fetch S2").fields, (std::vector<std::string>{"VALID", "/x|y", "z", "canary ok"}));
}

} // namespace
