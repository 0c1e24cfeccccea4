// simdbctl and dbalive run as programs.

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "process_tools.h"
#include "sqlrt_harness.h"

namespace {

// Each test starts with an instance that SetUp has just created and that SIMDB_DIR names, so a
// command without -d acts on dir().
class programs : public instance_test {};

// Signal 0 delivers nothing; kill() then only tells whether the pid exists, and ESRCH is the one
// error that means it does not. A process that has ended but is not yet reaped still counts as
// present. The check comes before the sleep, so ms = 0 still makes one check, and ms = 2000 makes
// up to 201.
bool gone_within(pid_t pid, int ms)
{
    for (int waited = 0; waited <= ms; waited += 10) {
        if (kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        usleep(10000);
    }
    return false;
}

TEST_F(programs, bad_arguments_give_a_message_and_status_2)
{
    // Each message is a fragment looked for anywhere in the error output. The limits are probed
    // one step outside: 256 for a status up to 255, 3601 for seconds up to 3600. The instance has
    // one destination row, so index 2 would still be accepted as an append and 3 is the first one
    // refused.
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no command given"},
        {{"-x", "up"}, "unknown option"},
        {{"-d"}, "missing argument"},
        {{"frob"}, "unknown command 'frob'"},
        {{"up", "now"}, "usage: simdbctl [-d DIR] up"},
        {{"fail", "commit"}, "usage: simdbctl [-d DIR] fail KIND CODE"},
        {{"fail", "sometimes", "-1"}, "unknown statement kind 'sometimes'; one of: connect release"},
        {{"fail", "commit", "-1x"}, "fail: CODE must be a 32-bit integer"},
        {{"fail", "commit", "4294967296"}, "fail: CODE must be a 32-bit integer"},
        {{"fail", "commit", "-1", "0"}, "fail: N must be a count from 1"},
        {{"fail", "commit", "-1", "1", "2"}, "usage: simdbctl [-d DIR] fail KIND CODE [N]"},
        {{"dbalive-exit", "256"}, "dbalive-exit: STATUS must be a number from 0 to 255 or \"usual\""},
        {{"dbalive-delay", "3601"}, "dbalive-delay: SECONDS must be a number from 0 to 3600"},
        {{"dbalive-output", "text"}, "usage: simdbctl [-d DIR] dbalive-output"},
        {{"hang", "commit", "soon"}, "hang: SECONDS must be a number from 0 to 3600"},
        {{"down", "1034"}, "down: CODE must be a negative integer"},
        {{"login", "a/b"}, "login: USER must be a non-empty name"},
        {{"stat", "x", "name", "1"}, "stat: NUMBER must be a 32-bit integer"},
        {{"stat", "1", "name", "inf"}, "stat: VALUE must be a finite number"},
        {{"bump", "user commits", "lots"}, "bump: DELTA must be a finite number"},
        {{"dest", "0", "VALID", "PRIMARY", "/x", ""}, "dest: INDEX must be a number from 1"},
        {{"dest", "3", "VALID", "PRIMARY", "/x", ""}, "dest: INDEX 3 is beyond one past the last row (1)"},
        {{"dest", "1", "VA|LID", "PRIMARY", "/x", ""}, "must not hold '|'"},
        {{"dest-remove", "2"}, "dest-remove: no row 2 (there are 1)"},
        {{"alert", "two\nlines"}, "alert: each LINE must be one line"},
        {{"create"}, "already holds a simulated instance"},
    };
    // Taken before the loop, so that one comparison after it shows that no refused command wrote
    // to the settings.
    const std::string settings = read_file(file("settings"));
    for (const auto& c : cases) {
        const program_result r = simdbctl(c.args);
        // Adds the expected fragment to a failure report; without it the shared assertions would
        // not tell which row of the table failed.
        SCOPED_TRACE(c.message);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(read_file(file("settings")), settings); // nothing changed
    // A malformed argument ends with 2, while a well-formed command that names a missing row ends
    // with 1.
    EXPECT_EQ(simdbctl({"fail", "commit", "x"}).status, 2);
    EXPECT_EQ(simdbctl({"bump", "no such row"}).status, 1);
    EXPECT_EQ(simdbctl({"stat-remove", "12345"}).status, 1);
}

TEST_F(programs, instance_folder_from_option_or_environment)
{
    // Undoes what SetUp did, so from here on only -d can name the instance. The bg-stop in
    // TearDown then has no folder either, which does no harm because its result is not looked at.
    unsetenv("SIMDB_DIR");
    program_result r = simdbctl({"up"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no instance folder: give -d DIR or set SIMDB_DIR"), std::string::npos);
    // A folder is given this time but it holds no instance, so the status is 1 and not the 2 of a
    // missing folder argument.
    r = simdbctl({"-d", folder.path(), "up"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a simulated instance"), std::string::npos);
    EXPECT_EQ(simdbctl({"-d", dir(), "down"}).status, 0);
    EXPECT_NE(read_file(file("settings")).find("state down"), std::string::npos);
    EXPECT_EQ(simdbctl({"-d", folder.file("new"), "create"}).status, 0);
    EXPECT_TRUE(file_exists(folder.file("new/settings")));
    // The first row points at the arch folder below the new instance, and its last column, the
    // error, is empty.
    EXPECT_NE(read_file(folder.file("new/archive_dest")).find("VALID|PRIMARY|" + folder.file("new/arch") + "|"),
              std::string::npos);
    EXPECT_EQ(simdbctl({"-h"}).status, 0);
}

TEST_F(programs, bad_instance_files_are_reported_not_overwritten)
{
    // The bad code stands on the second line, hence the ":2:" in the message. The command sets a
    // different kind, connect, yet must still refuse: rewriting the file would lose the line it
    // could not read.
    write_file(file("settings"), "state up\nfail commit soon\n");
    program_result r = simdbctl({"fail", "connect", "-1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("simdbctl: " + file("settings") + ":2: bad code 'soon'"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(file("settings")), "state up\nfail commit soon\n");
    // A row of this file has three columns, as in "6|user commits|-0.75"; this one stops after
    // two.
    write_file(file("sysstat"), "1|a\n");
    r = simdbctl({"bump", "a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sysstat:1: expected"), std::string::npos) << r.err;
}

TEST_F(programs, settings_and_rows_land_in_readable_files)
{
    // What is set while the instance is down outlives the later "up": the fail and hang lines
    // stay, and so does the down-code, although the state is up again.
    sim({"down", "-1089"});
    sim({"fail", "commit", "-3114"});
    sim({"hang", "sysstat-open", "1.5"});
    sim({"up"});
    EXPECT_EQ(read_file(file("settings")),
              "# Simulated instance; change it with simdbctl.\nstate up\ndown-code -1089\nstartup 2\n"
              "fail commit -3114\nhang sysstat-open 1.5\n");
    // The bump adds to the stored value: 0.25 + -1 = -0.75. The line breaks in the searched text
    // pin down the whole row.
    sim({"stat", "6", "user commits", "0.25"});
    sim({"bump", "user commits", "-1"});
    EXPECT_NE(read_file(file("sysstat")).find("\n6|user commits|-0.75\n"), std::string::npos);
    // Index 2 is one past the single row made by create, so it appends. Removing row 1 then leaves
    // the new row alone in the file.
    sim({"dest", "2", "ERROR", "PRIMARY", "/a", "disk full"});
    sim({"dest-remove", "1"});
    EXPECT_EQ(read_file(file("archive_dest")),
              "# status|target|destination|error (an empty column is NULL)\nERROR|PRIMARY|/a|disk full\n");
}

TEST_F(programs, alert_lines_and_statement_log)
{
    // Each argument becomes a line of its own, and the second call appends to the first.
    sim({"alert", "ORA-00600: internal error", "second line"});
    sim({"alert", "third"});
    EXPECT_EQ(read_file(file("alert.log")), "ORA-00600: internal error\nsecond line\nthird\n");
    {
        // The block ends the statement process before the log is read. "open S1" carries no query,
        // so the logged text is S1_QUERY with its odd spacing untouched.
        sql_child db;
        ASSERT_EQ(db.code("connect u/p"), 0);
        ASSERT_EQ(db.code("open S1"), 0);
    }
    const program_result r = simdbctl({"log"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, read_file(file("statements.log")));
    EXPECT_NE(r.out.find(" sysstat-open 0 S1 select statistic# ,name ,value  from V$SYSSTAT  order by statistic#\n"),
              std::string::npos)
        << r.out;
}

TEST_F(programs, background_process_start_report_and_stop)
{
    EXPECT_EQ(dbalive().out, "");
    program_result r = simdbctl({"bg-start"});
    ASSERT_EQ(r.status, 0) << r.err;
    // atoi() stops at the line break and would also accept trailing text; the comparison with the
    // rebuilt line rules that out.
    const pid_t pid = atoi(r.out.c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(r.out, std::to_string(pid) + "\n");
    EXPECT_EQ(kill(pid, 0), 0);

    r = dbalive();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::to_string(pid) + "\n");

    r = simdbctl({"bg-start"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("runs already, pid " + std::to_string(pid)), std::string::npos);

    r = simdbctl({"bg-stop"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(gone_within(pid, 0)); // ended and reaped when bg-stop returns
    EXPECT_EQ(dbalive().out, "");
    EXPECT_FALSE(file_exists(file("background.pid")));
    EXPECT_EQ(simdbctl({"bg-stop"}).status, 0); // nothing to stop
}

TEST_F(programs, background_process_that_dies_is_reported_gone)
{
    program_result r = simdbctl({"bg-start"});
    ASSERT_EQ(r.status, 0) << r.err;
    const pid_t pid = atoi(r.out.c_str());
    // SIGKILL cannot be caught, so the process has no chance to remove its pid file, and the stale
    // file is left for bg-stop to find.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_TRUE(gone_within(pid, 2000));
    EXPECT_EQ(dbalive().out, "");
    // A stale pid file is only removed, and a new process can start.
    r = simdbctl({"bg-stop"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("is not running; pid file removed"), std::string::npos);
    r = simdbctl({"bg-start"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(atoi(r.out.c_str()), pid);
}

TEST_F(programs, background_process_ends_when_its_instance_goes)
{
    program_result r = simdbctl({"bg-start"});
    ASSERT_EQ(r.status, 0) << r.err;
    const pid_t pid = atoi(r.out.c_str());
    // No signal is sent here: losing the pid file alone must make the process end.
    ASSERT_EQ(unlink(file("background.pid").c_str()), 0);
    EXPECT_TRUE(gone_within(pid, 2000));
}

TEST_F(programs, dbalive_prints_its_scripted_output_with_its_exit_status_after_its_delay)
{
    const program_result bg = simdbctl({"bg-start"});
    ASSERT_EQ(bg.status, 0) << bg.err;
    // The texts cover no output at all, a missing final line break, blank lines and a zero byte.
    // The last literal is split because "\02" would be read as a single octal escape, and the
    // length 4 keeps what follows the zero byte: '1', 0, '2', line break.
    const std::string exact[] = {"", "  1234", "x\n\n-5\n", std::string("1\0" "2\n", 4)};
    for (const std::string& text : exact) {
        ASSERT_EQ(simdbctl({"dbalive-output"}, text).status, 0);
        const program_result r = dbalive();
        EXPECT_EQ(r.out, text);
        EXPECT_EQ(r.status, 0);
    }
    // The scripted status and the scripted output are independent: removing the output brings the
    // pid line back, but 3 stays until "usual". The usual status is 0 while the background process
    // runs and 1 once it is stopped.
    ASSERT_EQ(simdbctl({"dbalive-exit", "3"}).status, 0);
    EXPECT_EQ(dbalive().status, 3);
    ASSERT_EQ(simdbctl({"dbalive-output-remove"}).status, 0);
    program_result r = dbalive();
    EXPECT_EQ(r.out, bg.out); // the pid line again
    EXPECT_EQ(r.status, 3);
    ASSERT_EQ(simdbctl({"dbalive-exit", "usual"}).status, 0);
    EXPECT_EQ(dbalive().status, 0);
    ASSERT_EQ(simdbctl({"bg-stop"}).status, 0);
    EXPECT_EQ(dbalive().status, 1);
    EXPECT_EQ(simdbctl({"dbalive-output-remove"}).status, 0); // none to remove

    ASSERT_EQ(simdbctl({"dbalive-delay", "0.4"}).status, 0);
    EXPECT_NE(read_file(file("settings")).find("dbalive-delay 0.4\n"), std::string::npos);
    // 0.4 seconds are 400 ms. Only the lower bound is checked, since a busy machine may take
    // longer.
    const long long start = monotonic_ms();
    dbalive();
    EXPECT_GE(monotonic_ms() - start, 400);
}

TEST_F(programs, dbalive_without_an_instance_prints_nothing_on_its_output)
{
    unsetenv("SIMDB_DIR");
    program_result r = dbalive();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("dbalive: SIMDB_DIR is not set"), std::string::npos);
    setenv("SIMDB_DIR", dir().c_str(), 1);
    // Text that is no number must be reported on the error stream and must not reach the output,
    // where a caller expects a pid. The file is removed at the end so that the bg-stop of TearDown
    // does not meet it.
    write_file(file("background.pid"), "garbage\n");
    r = dbalive();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("background.pid: expected a process id"), std::string::npos);
    unlink(file("background.pid").c_str());
}

} // namespace
