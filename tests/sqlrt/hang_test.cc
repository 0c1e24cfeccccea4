// A hang blocks a statement for its time, outside the instance lock, and a
// signal ends the hung process as it would end a hung probe child.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "sqlrt.h"
#include "sqlrt_harness.h"

namespace {

// Measures how long statements take in a child process while a hang is set for their kind, and
// what settings changes and signals do meanwhile. Tests take a start time, send a statement, act
// on the instance or the child during the hang, then check the reply or exit status against the
// elapsed time. Where a test acts during the hang, a short sleep after the send gives the child
// time to enter it.
double seconds_since(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still add up: from 1.9 s to 2.1 s gives 1 - 0.8 =
    // 0.2.
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

timespec now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

class hang : public instance_test {};

TEST_F(hang, blocks_for_its_time_then_runs_the_statement)
{
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    sim({"hang", "commit", "0.4"});
    // A forced code makes release recognisable below: it must come back with -1555 and without the
    // delay of commit.
    sim({"fail", "release", "-1555"});
    const timespec start = now();
    EXPECT_EQ(db.code("commit"), 0);
    const double took = seconds_since(start);
    // The lower bound leaves a little room for timing error; the upper one is wide so that a busy
    // machine does not fail the test.
    EXPECT_GE(took, 0.35);
    EXPECT_LT(took, 5.0);
    // Other kinds are not held up.
    const timespec again = now();
    EXPECT_EQ(db.code("release"), -1555);
    EXPECT_LT(seconds_since(again), 0.35);
}

TEST_F(hang, a_handled_signal_does_not_cut_it_short)
{
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    sim({"hang", "commit", "0.5"});
    const timespec start = now();
    db.send("commit");
    usleep(100000);
    ASSERT_EQ(kill(db.pid(), SIGUSR1), 0);
    sql_reply r;
    ASSERT_TRUE(db.receive(r, 5000));
    EXPECT_EQ(r.code, 0);
    // A sleep ended by the signal would give about 0.1 s here.
    EXPECT_GE(seconds_since(start), 0.45);
}

// The instance is up when the hang starts and down when it ends; the lost connection shows that
// the state is looked at after the wait.
TEST_F(hang, settings_changed_during_the_hang_apply_to_the_statement)
{
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    sim({"hang", "commit", "0.5"});
    db.send("commit");
    usleep(100000);
    sim({"down"});
    sql_reply r;
    ASSERT_TRUE(db.receive(r, 5000));
    EXPECT_EQ(r.code, SQL_LOST_CONNECTION);
}

TEST_F(hang, does_not_hold_up_other_processes)
{
    sim({"hang", "connect", "30"});
    sql_child hung;
    hung.send("connect a/b");
    usleep(100000);
    // Set back to 0 so that the second child is not hung by the same setting.
    sim({"hang", "connect", "0"});
    sql_child other;
    const timespec start = now();
    EXPECT_EQ(other.code("connect a/b"), 0);
    EXPECT_EQ(other.code("exec create TABLE T ( C NUMBER )"), 0);
    EXPECT_LT(seconds_since(start), 2.0);
    // The hang was set to 30 seconds, so the child is killed instead of waited for.
    kill(hung.pid(), SIGKILL);
    EXPECT_NE(hung.wait_end(5000), -1);
}

TEST_F(hang, a_signal_ends_the_hung_process)
{
    for (int sig : {SIGQUIT, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        sim({"hang", "sysstat-open", "30"});
        // A new child for each signal, since the one before was ended by it.
        sql_child db;
        ASSERT_EQ(db.code("connect a/b"), 0);
        db.send("open S1");
        usleep(150000);
        sql_reply r;
        EXPECT_FALSE(db.receive(r, 50)); // still hanging
        const timespec start = now();
        ASSERT_EQ(kill(db.pid(), sig), 0);
        const int status = db.wait_end(5000);
        ASSERT_NE(status, -1);
        // The child must die of the signal itself; an exit from a handler would not count.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_LT(seconds_since(start), 3.0);
    }
}

TEST_F(hang, is_bounded)
{
    EXPECT_EQ(simdbctl({"hang", "commit", "3600.5"}).status, 2);
    EXPECT_EQ(simdbctl({"hang", "commit", "-1"}).status, 2);
    EXPECT_EQ(simdbctl({"hang", "commit", "3600"}).status, 0);
    // Written directly, past the check in simdbctl, to show that the reader of the file has a
    // limit too. The commit below is sent without a connect, so the settings error comes before
    // the not-logged-on one.
    write_file(file("settings"), "hang commit 86400\n");
    sql_child db(folder.file("stderr"));
    EXPECT_EQ(db.code("commit"), SQL_INSTANCE_UNUSABLE);
    EXPECT_NE(read_file(folder.file("stderr")).find("settings:1: bad seconds '86400'"), std::string::npos);
}

} // namespace
