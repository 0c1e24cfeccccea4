#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "dbms_monitor.h"
#include "monitor_fixture.h"
#include "scripted_monitor.h"

namespace {

class probe_child_test : public monitor_fixture {
protected:
    void SetUp() override { trace_to_file(2); }

    /* One request for state and its response, as the probe loop does it. */
    static void exchange(dbms_monitor& m, db_state_t state)
    {
        m.db_state = state;
        ASSERT_TRUE(m.send_request());
        ASSERT_TRUE(m.read_response());
    }

    /* Passes a descriptor and a pid over a local socket. */
    static void send_fd(int socket, int fd, pid_t pid)
    {
        char control[CMSG_SPACE(sizeof(int))] = {};
        iovec data{&pid, sizeof pid};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &fd, sizeof fd);
        (void)sendmsg(socket, &message, 0);
    }

    /* Receives what send_fd passed; -1 when nothing came. */
    static int receive_fd(int socket, pid_t* pid)
    {
        char control[CMSG_SPACE(sizeof(int))] = {};
        iovec data{pid, sizeof *pid};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(socket, &message, 0) != static_cast<ssize_t>(sizeof *pid))
            return -1;
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (header == nullptr || header->cmsg_type != SCM_RIGHTS)
            return -1;
        int fd;
        memcpy(&fd, CMSG_DATA(header), sizeof fd);
        return fd;
    }

    /* A pid that no longer answers the null signal. */
    static pid_t gone_pid()
    {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(0);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(wait_until_gone(pid));
        return pid;
    }

};

template <typename T>
T at(const unsigned char* bytes, size_t offset)
{
    T value;
    memcpy(&value, bytes + offset, sizeof value);
    return value;
}

} // namespace

TEST_F(probe_child_test, messages_are_8_and_24_bytes_in_host_order)
{
    EXPECT_EQ(sizeof(probe_request), 8u);
    EXPECT_EQ(offsetof(probe_request, state), 0u);
    EXPECT_EQ(offsetof(probe_request, id), 4u);
    EXPECT_EQ(sizeof(probe_response), 24u);
    EXPECT_EQ(offsetof(probe_response, type), 0u);
    EXPECT_EQ(offsetof(probe_response, number), 8u);
    EXPECT_EQ(offsetof(probe_response, id), 16u);

    // On the wire: a request made by hand, the child's answer taken apart
    // by offsets.
    scripted_monitor m;
    use(m);
    m.add(OP_READ_STATISTICS, script_step::fail(4031));
    ASSERT_GT(m.create_child(), 0);
    unsigned char request[8];
    const int32_t state = ONLINE;
    const int32_t id = 4242;
    memcpy(request, &state, 4);
    memcpy(request + 4, &id, 4);
    ASSERT_EQ(write(m.write_fd, request, sizeof request), 8);
    unsigned char response[64];
    ASSERT_EQ(read(m.read_fd, response, sizeof response), 24);
    EXPECT_EQ(at<int32_t>(response, 0), DBMS_ERROR);
    EXPECT_EQ(at<int64_t>(response, 8), 4031);
    EXPECT_EQ(at<int32_t>(response, 16), 4242);
    ASSERT_EQ(m.calls_of(OP_READ_STATISTICS), 1);
    EXPECT_EQ(m.call(1).request_id, 4242);
    EXPECT_EQ(m.call(1).request_state, ONLINE);
    EXPECT_TRUE(stop_and_wait(m));
}

TEST_F(probe_child_test, pipes_and_pids_of_a_new_child)
{
    scripted_monitor m;
    use(m);
    const pid_t pid = m.create_child();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(m.child_pid, pid);
    EXPECT_EQ(m.parent_pid, getpid());
    EXPECT_GE(m.read_fd, 0);
    EXPECT_GE(m.write_fd, 0);
    EXPECT_TRUE(m.child_running());
    exchange(m, CONNECT);
    ASSERT_EQ(m.call_count(), 2);
    EXPECT_EQ(m.call(0).operation, OP_SETUP_CHILD);
    EXPECT_EQ(m.call(0).pid, pid);
    EXPECT_EQ(m.call(1).operation, OP_CONNECT);
    EXPECT_TRUE(traced("Starting monitor child process\n"));
    EXPECT_TRUE(traced("CHILD: Received message : CONNECT 1\n"));

    // The quit signal runs the monitor's quit handler in the child.
    EXPECT_EQ(m.stop_child(), 0);
    EXPECT_EQ(m.child_pid, -1);
    EXPECT_EQ(m.read_fd, -1);
    EXPECT_EQ(m.write_fd, -1);
    EXPECT_TRUE(traced("Stopping child process " + std::to_string(pid) + "\n"));
    EXPECT_TRUE(wait_until_gone(pid));
}

TEST_F(probe_child_test, request_ids_wrap_after_10000_and_go_on_in_a_new_child)
{
    scripted_monitor m;
    use(m);
    ASSERT_GT(m.create_child(), 0);
    exchange(m, ONLINE);
    EXPECT_EQ(m.message_id, 1);

    m.message_id = 9999;
    exchange(m, ONLINE);
    EXPECT_EQ(m.message_id, 10000);
    exchange(m, ONLINE);
    EXPECT_EQ(m.message_id, 1);
    EXPECT_TRUE(stop_and_wait(m));

    ASSERT_GT(m.create_child(), 0);
    exchange(m, ONLINE);
    EXPECT_EQ(m.message_id, 2);
    EXPECT_EQ(m.last_request.id, 2);
    EXPECT_EQ(m.last_request.state, ONLINE);

    const int expected[] = {1, 10000, 1, 2};
    int seen = 0;
    for (int i = 0; i < m.call_count(); ++i) {
        if (m.call(i).operation != OP_READ_STATISTICS)
            continue;
        ASSERT_LT(seen, 4);
        EXPECT_EQ(m.call(i).request_id, expected[seen]) << seen;
        ++seen;
    }
    EXPECT_EQ(seen, 4);
    EXPECT_TRUE(stop_and_wait(m));
}

TEST_F(probe_child_test, each_state_runs_its_operations)
{
    struct {
        db_state_t state;
        script_step statistics;
        int connects, disconnects, statistics_reads, transactions;
    } cases[] = {
        {CONNECT, script_step::succeed(), 1, 0, 0, 0},
        {DISCONNECT, script_step::succeed(), 0, 1, 0, 0},
        {ONLINE, script_step::succeed(false), 0, 0, 1, 1},  // no activity: test transaction
        {ONLINE, script_step::succeed(true), 0, 0, 1, 0},   // activity: none
        {ONLINE, script_step::fail(1034), 0, 0, 1, 0},      // failed read: none
        {DONT_CARE, script_step::succeed(), 0, 0, 0, 0},
        {static_cast<db_state_t>(7), script_step::succeed(), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        scripted_monitor m;
        use(m);
        m.add(OP_READ_STATISTICS, c.statistics);
        ASSERT_GT(m.create_child(), 0);
        m.last_error.set(LOG_SCAN_ERROR, 5);
        exchange(m, c.state);
        const bool failed = c.statistics.kind == script_step::FAIL && c.state == ONLINE;
        EXPECT_EQ(m.last_error.type, failed ? DBMS_ERROR : NO_ERROR) << c.state;
        EXPECT_EQ(m.last_error.number, failed ? 1034 : 0) << c.state;
        EXPECT_EQ(m.calls_of(OP_CONNECT), c.connects) << c.state;
        EXPECT_EQ(m.calls_of(OP_DISCONNECT), c.disconnects) << c.state;
        EXPECT_EQ(m.calls_of(OP_READ_STATISTICS), c.statistics_reads) << c.state;
        EXPECT_EQ(m.calls_of(OP_TRANSACTION), c.transactions) << c.state;
        EXPECT_TRUE(stop_and_wait(m)) << c.state;
    }
}

TEST_F(probe_child_test, a_failed_connect_is_answered_then_the_child_leaves)
{
    scripted_monitor m;
    use(m);
    m.add(OP_CONNECT, script_step::fail(12541));
    const pid_t pid = m.create_child();
    ASSERT_GT(pid, 0);
    exchange(m, CONNECT);
    EXPECT_EQ(m.last_error.type, DBMS_ERROR);
    EXPECT_EQ(m.last_error.number, 12541);
    EXPECT_TRUE(wait_until_gone(pid));
    EXPECT_FALSE(m.child_running());
    // It left before reading another request, without complaint.
    EXPECT_FALSE(traced("Error in reading message in child process"));
    m.child_cleanup();
}

TEST_F(probe_child_test, the_child_leaves_silently_once_its_parent_is_gone)
{
    // The child tests the pid it knows as its parent when its request pipe
    // ends: alive, the failed read is logged; gone, it leaves without a word.
    for (const bool parent_alive : {true, false}) {
        scripted_monitor m;
        use(m);
        if (!parent_alive)
            m.parent_pid = gone_pid();
        const pid_t pid = m.create_child();
        ASSERT_GT(pid, 0);
        exchange(m, CONNECT);
        m.child_cleanup(); // closes the request pipe; no signal
        EXPECT_TRUE(wait_until_gone(pid)) << parent_alive;
        EXPECT_EQ(traced("Error in reading message in child process: "), parent_alive) << trace_text();
        write_file(dir.file("trace"), ""); // the trace appends: start afresh
    }
}

TEST_F(probe_child_test, a_parent_that_exited_unreaped_counts_as_gone)
{
    // The monitor process has exited and nobody has reaped it yet, so its
    // pid still answers the null signal; its child has a new parent by then
    // and leaves without a word. A keeper process plays the monitor's parent
    // and reports through a pipe (this process reaps nothing itself). The
    // monitor hands the keeper a copy of the request pipe's write end, so the
    // child sees the end of the pipe only once the monitor is a zombie and the
    // child has been handed over; otherwise the kernel closes the monitor's
    // files before it reparents the child.
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t keeper = fork();
    ASSERT_GE(keeper, 0);
    if (keeper == 0) {
        close(result[0]);
        char outcome = 'x';
        int link[2];
        signal(SIGCHLD, SIG_DFL);
        if (prctl(PR_SET_CHILD_SUBREAPER, 1) == 0 && socketpair(AF_UNIX, SOCK_STREAM, 0, link) == 0) {
            const pid_t monitor = fork();
            if (monitor == 0) {
                close(link[0]);
                scripted_monitor m;
                pid_t child = m.create_child();
                send_fd(link[1], m.write_fd, child);
                _exit(0);
            }
            close(link[1]);
            pid_t child = -1;
            const int request_end = receive_fd(link[0], &child);
            siginfo_t info;
            if (monitor > 0 && request_end >= 0 && child > 0 &&
                waitid(P_PID, static_cast<id_t>(monitor), &info, WEXITED | WNOWAIT) == 0) {
                // The child has been handed to this keeper: end its pipe.
                close(request_end);
                outcome = waitpid(child, nullptr, 0) == child ? 'k' : 'w';
            }
            waitpid(monitor, nullptr, 0);
        }
        (void)write(result[1], &outcome, 1);
        _exit(0);
    }
    close(result[1]);
    pollfd ready{result[0], POLLIN, 0};
    char outcome = 0;
    if (poll(&ready, 1, 10000) == 1)
        (void)read(result[0], &outcome, 1);
    close(result[0]);
    EXPECT_EQ(outcome, 'k');
    EXPECT_TRUE(wait_until_gone(keeper));
    EXPECT_FALSE(traced("Error in reading message in child process")) << trace_text();
}

TEST_F(probe_child_test, only_a_child_of_its_own_counts_as_running)
{
    // The child is known by the descriptor taken at its fork, not by its
    // number: a pid set by hand, live or not, is no running child.
    scripted_monitor m;
    m.child_pid = gone_pid();
    m.parent_pid = m.child_pid;
    EXPECT_FALSE(m.child_running());
    EXPECT_FALSE(m.parent_running());
    m.child_pid = getpid();
    EXPECT_FALSE(m.child_running());
    m.child_pid = 0;
    m.parent_pid = -1;
    EXPECT_FALSE(m.child_running());
    EXPECT_FALSE(m.parent_running());
}

TEST_F(probe_child_test, a_parent_that_may_not_be_signalled_is_running)
{
    scripted_monitor m;
    if (getuid() != 0) {
        // Process 1 belongs to the superuser.
        EXPECT_TRUE(dbms_monitor::process_running(1));
        return;
    }

    // As the superuser: a child that drops to another user, as the probe
    // child does, asks about this process.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        char answer[2] = {'?', '?'};
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            m.parent_pid = getppid(); // this test process, owned by the superuser
            answer[0] = kill(m.parent_pid, 0) != 0 && errno == EPERM ? 'E' : '-';
            answer[1] = m.parent_running() ? 'T' : 'F';
        }
        (void)write(report[1], answer, sizeof answer);
        _exit(0);
    }
    close(report[1]);
    char answer[2] = {0, 0};
    ASSERT_EQ(read(report[0], answer, sizeof answer), 2);
    close(report[0]);
    EXPECT_EQ(std::string(answer, 2), "ET");
}

TEST_F(probe_child_test, stop_and_abort_without_a_child_only_clean_up)
{
    scripted_monitor m;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    m.read_fd = fds[0];
    m.write_fd = fds[1];
    EXPECT_EQ(m.stop_child(), 0);
    EXPECT_EQ(m.read_fd, -1);
    EXPECT_EQ(m.write_fd, -1);
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
    EXPECT_EQ(m.abort_child(), 0);
    m.child_cleanup(); // nothing open, no child: returns at once
    EXPECT_EQ(m.child_pid, -1);
    EXPECT_FALSE(traced("Stopping child process"));
    EXPECT_FALSE(traced("Aborting child process"));
}

TEST_F(probe_child_test, abort_ends_a_busy_child)
{
    scripted_monitor m;
    use(m);
    m.add(OP_CONNECT, script_step::hang(10000));
    const pid_t pid = m.create_child();
    ASSERT_GT(pid, 0);
    m.db_state = CONNECT;
    ASSERT_TRUE(m.send_request());
    EXPECT_EQ(m.abort_child(), 0);
    EXPECT_EQ(m.child_pid, -1);
    EXPECT_TRUE(wait_until_gone(pid));
    EXPECT_TRUE(traced("Aborting child process " + std::to_string(pid) +
                       ", check for the core file in the / directory. If not present, enable setid "
                       "core dumps with dmpset\n"));
}
