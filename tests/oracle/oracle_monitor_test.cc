
// The Oracle resource description and monitor operations against the
// simulated framework and database. The operations run in the probe child,
// whose SQL state and cached background process id start afresh in every
// process, so each case runs in a forked process of its own.

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oracle_monitor.h"
#include "oracle_resource.h"
#include "oracle_sql.h"
#include "program_run.h"
#include "standins.h"
#include "temp_dir.h"
#include "text_search.h"
#include "trace.h"
#include "utility.h"

namespace {

// Gives a test its own simulated instance, framework state folder and trace file, all below one
// temp folder. They are files, so the test process and the forked case work on the same instance:
// ctl() can change it from either side while the case runs.
class oracle_monitor_test : public ::testing::Test {
protected:
    temp_dir dir;
    std::string db;
    std::string state;
    std::string trace_path;

    void SetUp() override
    {
        db = dir.file("db");
        state = dir.file("hvapi");
        trace_path = dir.file("trace");
        // The group's folder has to exist before properties() can write the resource file into it.
        ASSERT_EQ(system(("mkdir -p '" + state + "/groups/rg'").c_str()), 0);
        ASSERT_TRUE(ctl({"create"}));
        // A default resource that passes validation. A test that needs other properties calls
        // properties() again.
        properties({"extension ORACLE_SID string ORCL", "extension CONNECT_STRING string scott/tiger"});
    }

    void TearDown() override
    {
        // The result is ignored because many tests have no background process to stop.
        ctl({"bg-stop"});
        EXPECT_TRUE(end_children());
    }

    // Replaces the whole resource file, so properties from an earlier call, including those of
    // SetUp, are gone. An empty list leaves a resource without properties.
    void properties(const std::vector<std::string>& lines)
    {
        std::string content;
        for (const std::string& line : lines)
            content += line + "\n";
        write_file(state + "/groups/rg/rs", content);
    }

    bool ctl(const std::vector<std::string>& args) { return run_simdbctl(db, args).status == 0; }

    // Runs body in a forked process that traces at level to the trace file,
    // with the resource rs of the group rg and the instance.
    void in_child(const std::function<void()>& body, int level = 2)
    {
        // The environment and the trace settings change only in the forked process, so nothing has
        // to be restored. The resource is opened before body runs because the constructors under
        // test read its properties. Expectations that fail in the child are counted in the child's
        // memory only; the exit status is what carries them back to the test.
        const int status = run_in_child([&] {
            setenv("SIMDB_DIR", db.c_str(), 1);
            setenv("HVAPI_STATE_DIR", state.c_str(), 1);
            unsetenv("ORACLE_HOME");
            trace::trace_level = level;
            trace::open_trace_file(trace_path.c_str());
            utility::open_resource("rs", "rg");
            body();
        });
        EXPECT_EQ(status, 0) << "the forked case failed\n" << trace();
    }

    // Inside the class this member hides the namespace of the same name, but a name in front of ::
    // is looked up among namespaces and types only, so trace::trace_level above still works.
    std::string trace() const { return strip_time_stamps(read_file(trace_path)); }
};

// The order of the property reads in the trace.
std::vector<std::string> reads(const std::string& trace)
{
    // The property name is the last word of a line, so the text after the last blank is kept.
    std::vector<std::string> names;
    for (const std::string& line : lines_with(trace, "Reading "))
        names.push_back(line.substr(line.rfind(' ') + 1));
    return names;
}

} // namespace

// The first four names expected below are read by the base class, the last four by the Oracle
// resource. Moving a read in either constructor changes the list and fails the test.
TEST_F(oracle_monitor_test, ResourceReadsItsPropertiesInOrderAfterTheBase)
{
    properties({
        "extension ORACLE_SID string ORCL",
        "extension CONNECT_STRING string scott/tiger@svc",
        "extension ALERT_LOG_FILE string /var/log/alert_ORCL.log",
        "extension CUSTOM_ACTION_FILE string /etc/custom",
    });
    in_child([] {
        oracle_resource r("rs", "type", "rg");
        EXPECT_STREQ(r.oracle_sid, "ORCL");
        EXPECT_STREQ(r.connect_string, "scott/tiger@svc");
        EXPECT_STREQ(r.alert_log_file, "/var/log/alert_ORCL.log");
        EXPECT_STREQ(r.custom_action_file, "/etc/custom");
        EXPECT_EQ(r.validate(), 0);
    });
    const std::vector<std::string> expected = {
        "PROBE_TIMEOUT",     "CONNECT_CYCLE",  "Thorough_probe_interval", "Retry_count",
        "ORACLE_SID",        "CONNECT_STRING", "ALERT_LOG_FILE",          "CUSTOM_ACTION_FILE",
    };
    EXPECT_EQ(reads(trace()), expected) << trace();
    // The trace shows the connect string cut at the slash: scott/tiger@svc becomes scott, directly
    // followed by the line end, so neither the password nor the service name appears.
    EXPECT_NE(trace().find("Setting CONNECT_STRING to scott\n"), std::string::npos) << trace();
    EXPECT_EQ(trace().find("tiger"), std::string::npos) << trace();
}

TEST_F(oracle_monitor_test, ResourceWithoutUsableConnectStringFailsValidation)
{
    // Three ways to end up without a connect string: the property is absent, it is empty, or it
    // has the wrong type. The integer ORACLE_SID in the last case shows that a type mismatch is
    // treated alike for the other property. In each case the fields are empty strings, not null
    // pointers.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"extension CONNECT_STRING string "},
        {"extension CONNECT_STRING integer 7", "extension ORACLE_SID integer 1"},
    };
    for (const auto& lines : cases) {
        properties(lines);
        // Forked cases append to the same trace file. Without the removal the second round would
        // count the message twice and the check for exactly one would fail.
        remove(trace_path.c_str());
        in_child([] {
            oracle_resource r("rs", "type", "rg");
            EXPECT_STREQ(r.connect_string, "");
            EXPECT_STREQ(r.oracle_sid, "");
            EXPECT_STREQ(r.alert_log_file, "");
            EXPECT_STREQ(r.custom_action_file, "");
            EXPECT_EQ(r.validate(), 1);
        });
        EXPECT_EQ(occurrences(trace(), "Initialization error. CONNECT_STRING is NULL\n"), 1) << trace();
    }
}

// A failed validation does not stop the constructor: its result is kept in init_error, 1 without a
// connect string and 0 with one, and the alert log object exists in both cases.
TEST_F(oracle_monitor_test, ConstructorStoresValidationAndOpensTheAlertLogAlways)
{
    properties({});
    in_child([] {
        oracle_monitor m("rs", "type", "rg");
        EXPECT_EQ(m.init_error, 1);
        EXPECT_NE(m.alert_log, nullptr);
        EXPECT_EQ(m.get_monitored_resource(), m.monitored_resource);
    });
    properties({"extension CONNECT_STRING string scott/tiger"});
    in_child([] {
        oracle_monitor m("rs", "type", "rg");
        EXPECT_EQ(m.init_error, 0);
        EXPECT_NE(m.alert_log, nullptr);
    });
}

TEST_F(oracle_monitor_test, ConnectAfterAnOnlineProbeDisconnectsFirst)
{
    in_child([] {
        oracle_monitor m("rs", "type", "rg");
        // In this state connect() goes straight to the database; the ONLINE state set below is
        // what makes it disconnect first.
        m.db_state = DISCONNECT;
        EXPECT_EQ(m.connect(), 0);
        // Marks where the output of the second connect begins, so the check below cannot match
        // lines of the first. The file is read while the process still traces to it, so the lines
        // must have reached it by then.
        const size_t first = read_file(trace::trace_file_name).size();
        m.db_state = ONLINE;
        EXPECT_EQ(m.connect(), 0);
        EXPECT_EQ(m.last_error.type, NO_ERROR);
        EXPECT_EQ(m.stop_requested, 0);
        const std::string second = strip_time_stamps(read_file(trace::trace_file_name).substr(first));
        EXPECT_NE(second.find("CHILD: Disconnecting from ORCL\n"
                              "CHILD: Successfuly disconnected from Oracle\n"
                              "CHILD: Disconnnect result : 0\n"
                              "CHILD: Connecting to ORCL as scott\n"),
                  std::string::npos)
            << second;
    });
    // The first connect of the child did not disconnect.
    EXPECT_EQ(trace().find("CHILD: Connecting to ORCL as scott\n"),
              trace().find("CHILD: Connecting to ORCL"));
    // Two connects and only one disconnect: the single one belongs to the second connect, whose
    // text was checked in the child.
    EXPECT_EQ(occurrences(trace(), "CHILD: Disconnecting from ORCL"), 1) << trace();
}

TEST_F(oracle_monitor_test, FailedConnectRecordsTheErrorAndStopsTheChild)
{
    // Sets the password of scott to tiger, so the Secret9x of the connect string is refused.
    ASSERT_EQ(run_simdbctl(db, {"login", "scott"}, "tiger\n").status, 0);
    properties({"extension ORACLE_SID string ORCL", "extension CONNECT_STRING string scott/Secret9x"});
    in_child([] {
        oracle_monitor m("rs", "type", "rg");
        m.db_state = DISCONNECT;
        // The SQL layer reports errors as negative codes, and the trace shows -1017. The monitor
        // operations return and record the positive number, 1017.
        EXPECT_EQ(m.connect(), 1017);
        EXPECT_EQ(m.last_error.type, DBMS_ERROR);
        EXPECT_EQ(m.last_error.number, 1017);
        // A failed connect asks the child to leave; after the successful connects of the previous
        // test the flag was still 0.
        EXPECT_EQ(m.stop_requested, 1);
    });
    EXPECT_NE(trace().find("CHILD: Connection result : -1017\n"), std::string::npos) << trace();
    EXPECT_EQ(trace().find("Secret9x"), std::string::npos) << trace();
}

// No bg-start is issued here, so the liveness check finds no process. Its -99999 comes back from
// read_statistics() as the positive error 99999.
TEST_F(oracle_monitor_test, OnlineProbeWithTheBackgroundProcessGone)
{
    SKIP_WITHOUT_STANDINS();
    in_child([] {
        oracle_monitor m("rs", "type", "rg");
        m.db_state = DISCONNECT;
        ASSERT_EQ(m.connect(), 0);
        // Set beforehand to show that this path leaves the flag alone. A failed counter query, in
        // contrast, clears it, as OnlineProbeResults checks.
        m.stats_changed = 1;
        EXPECT_EQ(m.read_statistics(), 99999);
        EXPECT_EQ(m.last_error.type, DBMS_ERROR);
        EXPECT_EQ(m.last_error.number, 99999);
        EXPECT_EQ(m.stats_changed, 1);
    });
    const std::string text = trace();
    EXPECT_NE(text.find("Attempting to get pmon PID using dbalive.\n"
                        "popen dbalive succeeded.\n"
                        "pmon process may not be running\n"
                        "CHILD: dbalive returned: -99999\n"),
              std::string::npos)
        << text;
    // The liveness check comes first, and its failure keeps the counter query from being sent at
    // all.
    EXPECT_EQ(read_file(db + "/statements.log").find("V$SYSSTAT"), std::string::npos);
}

TEST_F(oracle_monitor_test, BackgroundProcessIdIsCachedWhileItLives)
{
    SKIP_WITHOUT_STANDINS();
    const program_result started = run_simdbctl(db, {"bg-start"});
    ASSERT_EQ(started.status, 0) << started.err;
    // The pid that bg-start prints is compared with the one that dbalive() traces.
    const std::string pid = started.out;
    in_child([&] {
        oracle_monitor m("rs", "type", "rg");
        EXPECT_EQ(m.dbalive(), 0);
        EXPECT_EQ(m.dbalive(), 0);
        ASSERT_TRUE(ctl({"bg-stop"}));
        EXPECT_EQ(m.dbalive(), -99999);
        EXPECT_EQ(m.dbalive(), -99999);
    });
    const std::string text = trace();
    // Four calls but three runs of the program. The first call runs it and keeps the pid, and the
    // second is answered from that pid. After bg-stop the third finds the kept process gone and
    // runs the program again, without success. The fourth has no pid to go by and runs it once
    // more. Hence one pid line and two lines about a missing process.
    EXPECT_EQ(occurrences(text, "Attempting to get pmon PID using dbalive.\n"), 3) << text;
    EXPECT_EQ(occurrences(text, "pmon PID: " + pid), 1) << text << pid;
    EXPECT_EQ(occurrences(text, "pmon process may not be running\n"), 2) << text;
}

TEST_F(oracle_monitor_test, CachedBackgroundProcessOfAnotherUserCountsAsAlive)
{
    SKIP_WITHOUT_STANDINS();
    if (getuid() != 0)
        GTEST_SKIP() << "needs the superuser to change identity";
    ASSERT_TRUE(ctl({"bg-start"}));
    in_child([&] {
        oracle_monitor m("rs", "type", "rg");
        EXPECT_EQ(m.dbalive(), 0);
        // Now as a user that may not signal the process, as a probe child
        // that took the database owner's identity.
        ASSERT_EQ(setgid(65534), 0);
        // The group is changed first: once the user is no longer the superuser, setgid would be
        // refused.
        ASSERT_EQ(setuid(65534), 0);
        EXPECT_EQ(m.dbalive(), 0);
    });
    // One run for two calls: the second answer came from the kept pid. Being refused permission to
    // signal a process still proves that it exists.
    EXPECT_EQ(occurrences(trace(), "Attempting to get pmon PID using dbalive.\n"), 1) << trace();
}

TEST_F(oracle_monitor_test, AProgramThatCannotStartCountsAsAlive)
{
    SKIP_WITHOUT_STANDINS();
    if (getuid() != 0)
        GTEST_SKIP() << "needs the superuser for a mount namespace";
    ASSERT_TRUE(ctl({"bg-start"}));
    const std::string blocker = dir.file("not-a-program");
    // An empty file without any execute bit. Even the superuser cannot execute such a file, so
    // starting the program fails.
    write_file(blocker, "");
    chmod(blocker.c_str(), 0644);
    // The order of the three calls matters. The namespace is split off and its mounts made private
    // before the bind mount, so the covered program is hidden from this child only and the mount
    // vanishes when the child ends.
    in_child([&] {
        // In a private mount namespace, a file that may not be run takes the
        // program's place.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(blocker.c_str(), DBALIVE_PATH, nullptr, MS_BIND, nullptr) != 0) {
            // A skip inside the child would not reach the test process, so the child leaves this
            // line in the trace, returns normally and lets the parent skip.
            trace::line(1, "no mount namespace");
            return;
        }
        oracle_monitor m("rs", "type", "rg");
        EXPECT_EQ(m.dbalive(), 0);
    });
    const std::string text = trace();
    if (text.find("no mount namespace") != std::string::npos)
        GTEST_SKIP() << "mount namespaces are not available";
    // A check that could not be run says nothing about the database, so dbalive() answers 0,
    // alive, and reports the failed start instead of a missing process.
    EXPECT_EQ(occurrences(text, "popen dbalive failed. Ignoring popen failure.\n"), 1) << text;
    EXPECT_EQ(occurrences(text, "pmon process may not be running"), 0) << text;
}

TEST_F(oracle_monitor_test, OnlineProbeResults)
{
    ASSERT_TRUE(ctl({"bg-start"}));
    in_child([&] {
        oracle_monitor m("rs", "type", "rg");
        m.db_state = DISCONNECT;
        ASSERT_EQ(m.connect(), 0);
        // The first read of a child shows no change.
        m.stats_changed = 1;
        EXPECT_EQ(m.read_statistics(), 0);
        EXPECT_EQ(m.stats_changed, 0);
        EXPECT_EQ(m.last_error.type, NO_ERROR);
        // The counters are changed from inside the child because the values of the previous read
        // live in this process; a new child would see its first read again.
        ASSERT_TRUE(ctl({"bump", "user commits", "4"}));
        EXPECT_EQ(m.read_statistics(), 0);
        EXPECT_EQ(m.stats_changed, 1);
        // A failed read clears the flag and records the error.
        ASSERT_TRUE(ctl({"fail", "sysstat-open", "-1555"}));
        EXPECT_EQ(m.read_statistics(), 1555);
        EXPECT_EQ(m.stats_changed, 0);
        EXPECT_EQ(m.last_error.type, DBMS_ERROR);
        EXPECT_EQ(m.last_error.number, 1555);
        // A disabled transaction succeeds without a statement.
        transactions_disabled = 1;
        // A leftover error, to show that the skipped transaction also resets last_error.
        m.last_error.set(DBMS_ERROR, 5);
        EXPECT_EQ(m.database_transaction(), 0);
        EXPECT_EQ(m.last_error.type, NO_ERROR);
        transactions_disabled = 0;
        // Transactions are enabled again, so this one reaches its create statement and fails
        // there; -1631 is returned as 1631.
        ASSERT_TRUE(ctl({"fail", "create", "-1631"}));
        EXPECT_EQ(m.database_transaction(), 1631);
        EXPECT_EQ(m.last_error.number, 1631);
    });
    const std::string text = trace();
    EXPECT_NE(text.find("CHILD: Statistics result: 0 SQL error: 0\n"), std::string::npos) << text;
    // The first number is the change flag and the second the signed SQL code. The three reads gave
    // 0 and 0, then 1 and 0 after the bump, then 0 and -1555 for the failed one.
    EXPECT_NE(text.find("CHILD: Statistics result: 1 SQL error: 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CHILD: Statistics result: 0 SQL error: -1555\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CHILD: Running a test transaction\n"
                        "CHILD: oracle_transaction: transactions disabled, no action taken\n"
                        "CHILD: Transaction result : 0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CHILD: Transaction result : -1631\n"), std::string::npos) << text;
}

// setup_child() is called first without ORACLE_HOME, which in_child() has removed, and then with a
// folder that does not exist. Both times it traces the reason, returns normally and leaves user
// and group as they were.
TEST_F(oracle_monitor_test, ChildSetupWithoutAServerExecutableChangesNothing)
{
    in_child([&] {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        oracle_monitor m("rs", "type", "rg");
        m.setup_child();
        setenv("ORACLE_HOME", dir.file("nohome").c_str(), 1);
        m.setup_child();
        EXPECT_EQ(getuid(), uid);
        EXPECT_EQ(getgid(), gid);
    });
    const std::string text = trace();
    EXPECT_NE(text.find("Environment variable ORACLE_HOME not set\n"), std::string::npos) << text;
    EXPECT_NE(text.find("error in stat call for : " + dir.file("nohome") + "/bin/oracle Error : -1\n"),
              std::string::npos)
        << text;
}
