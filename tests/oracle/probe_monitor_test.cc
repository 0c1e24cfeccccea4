// The monitor program in normal mode against the simulated framework and
// database: the probe schedule, the test transaction, archive destinations,
// the background process, the probe child's identity and the signals.

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe_fixture.h"
#include "standins.h"

namespace {

// Drives the real monitor as a separate process and judges it from outside. A test first prepares
// the simulated instance with simdbctl and the resource with healthy_resource, then starts the
// program with monitor_args and waits with trace_shows or eventually until the awaited text has
// appeared. It stops the monitor with a signal, and the detailed checks then read the trace, the
// framework's event log and the statement log. The settings have to be in place before start,
// because the first probes follow at once.
const std::vector<std::string> names = {"-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg"};

// The options that name the resource come from names. An empty file leaves -f out altogether
// instead of passing an empty argument.
std::vector<std::string> monitor_args(const std::string& level, const std::string& file)
{
    std::vector<std::string> args = {"-d", level};
    args.insert(args.end(), names.begin(), names.end());
    if (!file.empty()) {
        args.push_back("-f");
        args.push_back(file);
    }
    return args;
}

// "Mmm dd hh:mm:ss " at the start of a line.
bool stamped(const std::string& line)
{
    // In the shape, A stands for a capital letter, a for a small letter and 0 for a digit; blanks
    // and colons stand for themselves. sizeof counts the closing null character, hence the - 1: 16
    // characters are compared.
    static const char shape[] = "Aaa 00 00:00:00 ";
    if (line.size() < sizeof shape - 1)
        return false;
    for (size_t i = 0; i < sizeof shape - 1; ++i) {
        const char s = shape[i];
        const char c = line[i];
        if (s == 'A' && !(c >= 'A' && c <= 'Z'))
            return false;
        if (s == 'a' && !(c >= 'a' && c <= 'z'))
            return false;
        // Position 4 is the tens digit of the day, which is a blank for days below ten: "Mar  7
        // 09:05:30 " passes as well as "Mar 17 09:05:30 ".
        if (s == '0' && !((c >= '0' && c <= '9') || (i == 4 && c == ' ')))
            return false;
        if ((s == ' ' || s == ':') && c != s)
            return false;
    }
    return true;
}

// Takes hours, minutes and seconds from the fixed columns 7, 10 and 13 of a stamped line: "Mar  7
// 01:02:03 " gives 3600 + 120 + 3 = 3723. A line without a stamp makes stoi or substr throw. The
// date is ignored, so a caller that subtracts two results must allow for midnight.
int seconds_of_day(const std::string& line)
{
    return std::stoi(line.substr(7, 2)) * 3600 + std::stoi(line.substr(10, 2)) * 60 +
           std::stoi(line.substr(13, 2));
}

// For every finished online probe of the child: whether its statistics
// showed a change, and whether the test transaction ran.
struct online_probe {
    bool changed;
    bool transaction;
};

// Pairs each statistics result with what follows it. pending is -1 while no result is open,
// otherwise 0 or 1 for the result read last. A transaction line closes the open probe as one with
// a transaction, the next received message closes it as one without. Result 0, transaction,
// message, result 1, message gives {false, true} and {true, false}. A result at the very end of
// the trace is dropped, since its transaction may not have been traced before the monitor was
// stopped.
std::vector<online_probe> online_probes(const std::string& trace)
{
    std::vector<online_probe> probes;
    int pending = -1;
    for (const std::string& line : lines_of(trace)) {
        if (line.find("CHILD: Statistics result: ") != std::string::npos) {
            pending = line.find("CHILD: Statistics result: 1") != std::string::npos ? 1 : 0;
        } else if (line.find("CHILD: Running a test transaction") != std::string::npos) {
            probes.push_back({pending == 1, true});
            pending = -1;
        } else if (line.find("CHILD: Received message : ") != std::string::npos) {
            // After a transaction line pending is already -1, so the message that follows does not
            // count the same probe twice.
            if (pending != -1)
                probes.push_back({pending == 1, false});
            pending = -1;
        }
    }
    return probes;
}

class monitor_test : public probe_fixture {
protected:
    // Path of an action file without entries. A test that needs an entry assigns its own file
    // before start.
    std::string file;

    void SetUp() override
    {
        // The test framework calls only the most derived SetUp, so the fixture's own preparation
        // has to be called here, before action_file writes into its temporary folder.
        probe_fixture::SetUp();
        file = action_file("default", "");
    }

    // Stops the monitor with SIGTERM: it exits with 0.
    void terminate()
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the test is marked
        // as failed but goes on with its checks.
        ASSERT_TRUE(monitor.signal(SIGTERM));
        // By default SIGTERM would kill the process without an exit status of its own, so 0 shows
        // that the monitor caught the signal and left in order.
        EXPECT_EQ(monitor.wait(5000), 0);
    }
};

} // namespace

TEST_F(monitor_test, ConnectThenOnlineTwoSecondsLaterThenEveryInterval)
{
    SKIP_WITHOUT_STANDINS();
    ASSERT_TRUE(simdbctl({"bg-start"}));
    healthy_resource();
    start(monitor_args("2", file));
    // Three ONLINE messages after the first CONNECT give at least four received lines, enough for
    // one quick gap and one regular gap.
    ASSERT_TRUE(trace_shows("CHILD: Received message : ONLINE", 3)) << trace_text();
    terminate();

    std::vector<std::string> received;
    // The raw file is read here because trace_text removes the time stamps that the gaps are
    // computed from.
    for (const std::string& line : lines_of(read_file(trace_path)))
        if (line.find("CHILD: Received message : ") != std::string::npos)
            received.push_back(line);
    ASSERT_GE(received.size(), 4u);
    // The state's name and number.
    EXPECT_NE(received[0].find("CONNECT 1"), std::string::npos) << received[0];
    EXPECT_NE(received[1].find("ONLINE 2"), std::string::npos) << received[1];
    EXPECT_NE(received[2].find("ONLINE 2"), std::string::npos) << received[2];
    // Adding a day before the remainder keeps the gap right across midnight: from 23:59:59 to
    // 00:00:01 it is (1 - 86399 + 86400) % 86400 = 2.
    const int quick = (seconds_of_day(received[1]) - seconds_of_day(received[0]) + 86400) % 86400;
    const int regular = (seconds_of_day(received[2]) - seconds_of_day(received[1]) + 86400) % 86400;
    // The stamps hold whole seconds, so a measured gap can differ from the real one by almost a
    // second either way. Two seconds may therefore show as 1 to 3, and the interval of one second
    // as at most 2.
    EXPECT_GE(quick, 1);
    EXPECT_LE(quick, 3);
    EXPECT_LE(regular, 2);

    const std::string text = trace_text();
    // One child: dbalive ran at its first online probe only, then the
    // cached process id was enough.
    EXPECT_EQ(occurrences(text, "Starting monitor child process"), 1) << text;
    EXPECT_EQ(occurrences(text, "Attempting to get pmon PID using dbalive.\n"), 1) << text;
    EXPECT_EQ(occurrences(text, "popen dbalive succeeded.\n"), 1) << text;
    EXPECT_EQ(occurrences(text, "pmon PID: "), 1) << text;
    EXPECT_NE(text.find("CHILD: Connecting to ORCL as scott\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CHILD: Connection result : 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CHILD: reading Statistics from ORCL\n"), std::string::npos) << text;
    // The framework saw unknown at the start, then healthy once.
    const std::string log = events();
    EXPECT_EQ(lines_with(log, " setstatus ").size(), 2u) << log;
    EXPECT_NE(lines_with(log, " setstatus ")[0].find("status=4 message=\"\""), std::string::npos) << log;
    EXPECT_NE(lines_with(log, " setstatus ")[1].find("status=0 message=\"\""), std::string::npos) << log;
}

TEST_F(monitor_test, TestTransactionRunsOnlyWhileTheCountersShowNoChange)
{
    ASSERT_TRUE(simdbctl({"bg-start"}));
    healthy_resource();
    start(monitor_args("2", file));
    // Waiting for the first finished transaction puts the child past its first online probe, which
    // runs the transaction whatever the counters do.
    ASSERT_TRUE(trace_shows("CHILD: Transaction result : 0")) << trace_text();
    // Activity for about three probes, then none.
    const long long busy_until = monotonic_ms() + 3000;
    // A bump about every 100 ms against a probe interval of one second leaves several bumps
    // between two probes, so a probe within this time finds the counters changed.
    while (monotonic_ms() < busy_until) {
        ASSERT_TRUE(simdbctl({"bump", "user commits", "3"}));
        sleep_ms(100);
    }
    const int seen = occurrences(read_file(trace_path), "CHILD: Statistics result: ");
    // Three more results are needed: the first can still see the last bumps, and the last can be
    // cut off by the signal before its transaction is traced. The one between them and the child's
    // first probe make up the two quiet probes expected below.
    ASSERT_TRUE(trace_shows("CHILD: Statistics result: ", seen + 3)) << trace_text();
    terminate();

    const std::vector<online_probe> probes = online_probes(read_file(trace_path));
    int busy = 0;
    int quiet = 0;
    for (const online_probe& p : probes) {
        // Exactly one of the two must hold: a change makes the transaction needless, and no change
        // calls for it. Both true or both false is a failure.
        EXPECT_NE(p.changed, p.transaction) << trace_text();
        (p.changed ? busy : quiet)++;
    }
    EXPECT_GE(busy, 2) << trace_text();
    EXPECT_GE(quiet, 2) << trace_text();
    // The first online probe of the child always runs it.
    ASSERT_FALSE(probes.empty());
    EXPECT_TRUE(probes[0].transaction);
}

TEST_F(monitor_test, ArchiveDestinationInErrorDisablesTheTransactionUntilItClears)
{
    ASSERT_TRUE(simdbctl({"bg-start"}));
    healthy_resource();
    const std::string arch = dir.file("arch");
    ASSERT_EQ(mkdir(arch.c_str(), 0755), 0);
    ASSERT_TRUE(simdbctl({"dest", "1", "VALID", "PRIMARY", arch, ""}));
    start(monitor_args("2", file));
    // A transaction has to succeed while the destination is still valid, so that its later absence
    // is due to the error alone.
    ASSERT_TRUE(trace_shows("CHILD: Transaction result : 0")) << trace_text();

    ASSERT_TRUE(simdbctl({"dest", "1", "ERROR", "PRIMARY", arch, "disk full"}));
    const std::string error_message =
        "Archive log destination " + arch +
        " has error condition 'disk full'. Fault monitor transactions will be disabled until the "
        "error condition is cleared\n";
    // Three occurrences show that the message is repeated at later checks, not given once when the
    // state changes.
    ASSERT_TRUE(trace_shows(error_message, 3)) << trace_text();
    ASSERT_TRUE(trace_shows("CHILD: oracle_transaction: transactions disabled, no action taken"))
        << trace_text();
    // Marks the place in the statement log while the error still stands. The text behind this
    // offset is used later to show that the table is created again.
    const size_t statements_in_error = statements().size();

    ASSERT_TRUE(simdbctl({"dest", "1", "VALID", "PRIMARY", arch, ""}));
    const std::string clear_message =
        "Archive log destination error condition is now clear.Fault monitor test transactions are "
        "now enabled again\n";
    ASSERT_TRUE(trace_shows(clear_message)) << trace_text();
    // Counting starts after the clearing message, so the two further results belong to probes that
    // ran with transactions enabled again.
    const int seen = occurrences(read_file(trace_path), "CHILD: Statistics result: ");
    ASSERT_TRUE(trace_shows("CHILD: Statistics result: ", seen + 2)) << trace_text();
    ASSERT_TRUE(trace_shows("CHILD: Transaction result : 0", 2)) << trace_text();
    terminate();

    const std::string text = trace_text();
    // The error message at every check that found the error, the clearing
    // message once.
    EXPECT_EQ(occurrences(text, error_message),
              occurrences(text, "CHILD: Archive destination: '" + arch + "', status = ERROR, "))
        << text;
    EXPECT_EQ(occurrences(text, clear_message), 1) << text;
    // Together with the count above, this shows that the single clearing message carries the
    // monitor's prefix with group and resource.
    EXPECT_EQ(occurrences(text, "HV[QELNnudb.rdbmon.monitor]:ora-rg:ora-rs: " + clear_message), 1);
    // While in error no test statement ran; after it, they run again.
    const std::string after = statements().substr(statements_in_error);
    EXPECT_NE(after.find(" create 0 create TABLE HA_DBMS_LOC"), std::string::npos) << after;
    // Cuts out the trace from the first error message up to the clearing message; the text before
    // and after it may hold successful transactions.
    const std::string during = text.substr(text.find(error_message),
                                           text.find(clear_message) - text.find(error_message));
    EXPECT_EQ(during.find("CHILD: Transaction result : 0\nCHILD: dbms"), std::string::npos);
    EXPECT_EQ(occurrences(text, "Starting monitor child process"), 1) << "no failed probe";
}

TEST_F(monitor_test, BackgroundProcessGoneIsError99999)
{
    SKIP_WITHOUT_STANDINS();
    // No background process: dbalive prints nothing.
    healthy_resource();
    // The entry gives the code without its sign: the child traces -99999, and ERROR = 99999
    // matches it. The file replaces the empty one from SetUp.
    file = action_file("default", "{ ERROR_TYPE = DBMS_ERROR; ERROR = 99999; CONNECTION_STATE = ON; "
                                  "ACTION = RESTART; MESSAGE = \"background process gone\" }\n");
    start(monitor_args("2", file));
    // The wait is on the framework's event log because the restart request is the last effect of
    // the failed probe; by then the trace lines checked below have been written.
    ASSERT_TRUE(eventually([&] { return events().find(" control ") != std::string::npos; }, 10000))
        << trace_text();
    terminate();

    const std::string text = trace_text();
    EXPECT_NE(text.find("Attempting to get pmon PID using dbalive.\n"
                        "popen dbalive succeeded.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("pmon process may not be running\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CHILD: dbalive returned: -99999\n"), std::string::npos) << text;
    // Neither the statistics nor the test transaction ran.
    EXPECT_EQ(text.find("CHILD: reading Statistics from"), std::string::npos) << text;
    EXPECT_EQ(text.find("CHILD: Running a test transaction"), std::string::npos) << text;
    const std::string log = events();
    const std::vector<std::string> control = lines_with(log, " control ");
    ASSERT_FALSE(control.empty()) << log;
    // Only the first request is examined, since the monitor may go on and ask again before it is
    // stopped.
    EXPECT_NE(control[0].find("tag=\"RESTART\" group=\"ora-rg\" resource=\"ora-rs\" rc=0"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("status=2"), std::string::npos) << log;
}

TEST_F(monitor_test, TerminateEndsTheMonitorAndTheChildLeavesByItself)
{
    ASSERT_TRUE(simdbctl({"bg-start"}));
    healthy_resource();
    start(monitor_args("5", file));
    ASSERT_TRUE(trace_shows("CHILD: Transaction result : 0")) << trace_text();
    // The process id must be taken while the monitor runs: the child is looked up through its
    // parent, and that link is gone once the monitor has ended.
    const pid_t child = probe_child();
    ASSERT_GT(child, 0);
    terminate();
    // The child sees the end of its request pipe and leaves. It ends as a
    // child of the test, or, when it is quicker than its parent's exit, of
    // the monitor, which discards it.
    const int status = wait_until_ended(child, 5000);
    // Status 0 is the child's own exit when the test collects it; -2 covers the case where the
    // monitor was still there to do so.
    EXPECT_TRUE(status == 0 || status == -2) << status << "\n" << trace_text();
}

TEST_F(monitor_test, QuitEndsTheMonitorToo)
{
    ASSERT_TRUE(simdbctl({"bg-start"}));
    healthy_resource();
    start(monitor_args("2", file));
    ASSERT_TRUE(trace_shows("CHILD: Received message : ONLINE")) << trace_text();
    // The default action of SIGQUIT ends a process with a core dump, so an exit status of 0 shows
    // that this signal is handled like SIGTERM.
    ASSERT_TRUE(monitor.signal(SIGQUIT));
    EXPECT_EQ(monitor.wait(5000), 0);
}

TEST_F(monitor_test, SignalsWhileTracingAtLevelFiveNeitherDeadlockNorGarble)
{
    ASSERT_TRUE(simdbctl({"bg-start"}));
    healthy_resource();
    start(monitor_args("5", file));
    ASSERT_TRUE(trace_shows("CHILD: Received message : ONLINE")) << trace_text();
    // Child-termination signals at the monitor while it traces at level 5
    // (its sleeps and waits are cut short, its trace lines interrupted).
    for (int i = 0; i < 300; ++i) {
        // No child has ended when these signals arrive, so the handler must cope with having
        // nothing to collect.
        kill(monitor.pid(), SIGCHLD);
        usleep(2000);
    }
    const int seen = occurrences(read_file(trace_path), "CHILD: Received message : ONLINE");
    // Two more online probes after the last signal show that neither the monitor nor its child is
    // stuck.
    ASSERT_TRUE(trace_shows("CHILD: Received message : ONLINE", seen + 2)) << "the monitor goes on";
    terminate();

    const std::string raw = read_file(trace_path);
    // Signals of this kind do not queue: those arriving while one is pending merge with it. 300
    // sent signals can thus give fewer lines, and 100 is a cautious lower bound. 17 is the number
    // of SIGCHLD on Linux.
    EXPECT_GE(occurrences(raw, "Child died: Signal received 17\n"), 100);
    EXPECT_GE(occurrences(raw, "Waitpid status "), 100);
    for (const std::string& line : lines_of(raw)) {
        // The tail of a line that was broken in two would start without a stamp.
        EXPECT_TRUE(stamped(line)) << line;
        // A line cut by another one would hold two of their texts.
        EXPECT_LE(occurrences(line, "+++ Entering: "), 1) << line;
        EXPECT_LE(occurrences(line, "Child died: "), 1) << line;
        EXPECT_LE(occurrences(line, "Waitpid status "), 1) << line;
        if (line.find("Child died: ") != std::string::npos ||
            line.find("Waitpid status ") != std::string::npos) {
            EXPECT_EQ(line.find("+++ Entering: "), std::string::npos) << line;
        }
    }
    // A second start would mean that a stray signal had been taken for the death of the probe
    // child.
    EXPECT_EQ(occurrences(raw, "Starting monitor child process"), 1) << "the probe child lives on";
}

TEST_F(monitor_test, TerminateAtAnyPointEndsWithZero)
{
    healthy_resource();
    ASSERT_TRUE(simdbctl({"hang", "sysstat-open", "0.3"}));
    ASSERT_TRUE(simdbctl({"bg-start"}));
    // Counted from the creation of the monitor object: the handlers are in
    // place by then.
    const int delays[] = {0, 3, 20, 120, 400, 900, 1700, 2300};
    for (int delay : delays) {
        SCOPED_TRACE(delay);
        // Without this the wait below would be satisfied at once by the text of the previous
        // round.
        remove(trace_path.c_str());
        start(monitor_args("5", file));
        ASSERT_TRUE(trace_shows("/dbms_monitor.cc line: ")) << trace_text();
        sleep_ms(delay);
        ASSERT_TRUE(monitor.signal(SIGTERM));
        EXPECT_EQ(monitor.wait(5000), 0);
        // Whatever child it had leaves by itself.
        EXPECT_TRUE(eventually(
            [] {
                for (pid_t pid : children()) {
                    const std::string cmd = read_file("/proc/" + std::to_string(pid) + "/cmdline");
                    // The arguments in cmdline are separated by null characters, and the program
                    // name is 12 characters long, so only the start is compared. An ended child
                    // that is not yet collected has an empty cmdline and does not count as
                    // running.
                    if (cmd.compare(0, 12, "rdbmon_probe") == 0)
                        return false;
                }
                return true;
            },
            5000));
        // Collects the ended children so that none is carried into the next round. The loop stops
        // at 0, when children remain but none has ended, and at -1, when there are none.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
}

TEST_F(monitor_test, ProbeChildRunsAsTheOwnerOfTheServerExecutable)
{
    // Giving a file to another owner and switching to that owner both need the superuser.
    if (getuid() != 0)
        GTEST_SKIP() << "needs the superuser";
    const struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The ids are copied because getpwnam returns a pointer to storage that a later call may
    // overwrite.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const std::string home = dir.file("home");
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home + "/bin").c_str(), 0755), 0);
    write_file(home + "/bin/oracle", "");
    ASSERT_EQ(chown((home + "/bin/oracle").c_str(), uid, gid), 0);
    // The probe child, as nobody, must reach the instance.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // The capital X grants execute permission to folders, and to files only when they already have
    // it.
    ASSERT_EQ(system(("chmod -R a+rwX '" + db_dir + "'").c_str()), 0);
    env["ORACLE_HOME"] = home;
    healthy_resource();
    // The monitor starts with supplementary groups of the superuser's.
    monitor.supplementary_groups = {0, 4, 27};
    start(monitor_args("2", file));
    ASSERT_TRUE(trace_shows("CHILD: Connection result : 0")) << trace_text();
    const pid_t child = probe_child();
    ASSERT_GT(child, 0);
    EXPECT_EQ(process_uid(child), static_cast<long>(uid));
    const std::string status = read_file("/proc/" + std::to_string(child) + "/status");
    const std::vector<std::string> gids = lines_with(status, "Gid:");
    ASSERT_EQ(gids.size(), 1u);
    // The line lists the real, effective, saved and file system ids in this order. Skipping the
    // four characters of "Gid:" makes strtol read the first, the real one.
    EXPECT_EQ(strtol(gids[0].c_str() + 4, nullptr, 10), static_cast<long>(gid)) << status;
    // The superuser's supplementary groups are gone.
    const std::vector<std::string> groups = lines_with(status, "Groups:");
    ASSERT_EQ(groups.size(), 1u);
    std::istringstream list(groups[0].substr(7));
    long g;
    // Any other groups, or an empty list, are accepted; only the three that the monitor was
    // started with must be missing.
    while (list >> g)
        EXPECT_TRUE(g != 0 && g != 4 && g != 27) << status;
    // The monitor itself keeps its identity.
    EXPECT_EQ(process_uid(monitor.pid()), 0);
    const std::string own = read_file("/proc/" + std::to_string(monitor.pid()) + "/status");
    EXPECT_NE(own.find("Groups:\t0 4 27"), std::string::npos) << own;
    terminate();
}

TEST_F(monitor_test, ProbeChildThatCannotDropPrivilegesEnds)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs the superuser";
    const struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string home = dir.file("home");
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home + "/bin").c_str(), 0755), 0);
    write_file(home + "/bin/oracle", "");
    ASSERT_EQ(chown((home + "/bin/oracle").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    env["ORACLE_HOME"] = home;
    healthy_resource();
    // Without these capabilities even the superuser may not set its groups, so initgroups fails
    // with EPERM, whose text ends the expected message.
    monitor.without_setid_capabilities = true;
    start(monitor_args("2", file));
    const std::string refusal = "HV[QELNnudb.rdbmon.monitor]:ora-rg:ora-rs: Probe child cannot run "
                                "as the owner of " +
                                home + "/bin/oracle: initgroups failed with Operation not permitted\n";
    // Each cycle's new child refuses again.
    ASSERT_TRUE(trace_shows(refusal, 2)) << trace_text();
    terminate();
    const std::string text = trace_text();
    // The child must end before it serves a request. Going on as the superuser would show here as
    // a received message, and below as a connect in the statement log.
    EXPECT_EQ(text.find("CHILD: Received message"), std::string::npos) << text;
    EXPECT_EQ(statements().find(" connect "), std::string::npos) << statements();
}
