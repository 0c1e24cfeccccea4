/*
 * Checks the monitor object itself: what it holds after construction, what reading its alert log
 * returns, what its deletion leaves untouched, and how the probe schedule is set and slept out.
 * The tests drive the object directly and read its public fields; just one of them forks a probe
 * child. The sleeping tests take their evidence from the trace file, where a message marks the
 * start of a sleep.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "dbms_monitor.h"
#include "dbms_monitor_parts.h"
#include "monitor_fixture.h"
#include "scripted_monitor.h"

namespace {

class monitor_object_test : public monitor_fixture {
protected:
    void SetUp() override { trace_to_file(2); }
};

} // namespace

TEST_F(monitor_object_test, a_new_object_starts_in_connect_without_child)
{
    char resource[] = "ora-rs";
    char group[] = "ora-rg";
    dbms_monitor* m = new dbms_monitor(resource, "ora.type", group);
    // Overwriting the caller's buffers after construction makes the two name checks fail unless
    // the object holds its own copies.
    resource[0] = 'X';
    group[0] = 'Y';
    EXPECT_STREQ(m->resource_name, "ora-rs");
    EXPECT_STREQ(m->group_name, "ora-rg");
    EXPECT_EQ(m->db_state, CONNECT);
    EXPECT_EQ(m->child_pid, -1);
    EXPECT_EQ(m->parent_pid, getpid());
    EXPECT_EQ(m->read_fd, -1);
    EXPECT_EQ(m->write_fd, -1);
    EXPECT_EQ(m->write_end_index, 1);
    EXPECT_EQ(m->read_end_index, 0);
    EXPECT_EQ(m->last_request.state, CONNECT);
    EXPECT_EQ(m->last_request.id, 0);
    EXPECT_EQ(m->current_state(), CONNECT);
    EXPECT_EQ(m->message_id, 0);
    EXPECT_STREQ(m->action_file, "");
    EXPECT_EQ(m->monitor_tag, nullptr);
    EXPECT_EQ(m->alert_log, nullptr);
    EXPECT_EQ(m->monitored_resource, nullptr);
    EXPECT_NE(m->actions, nullptr);
    EXPECT_EQ(m->last_error.type, NO_ERROR);
    EXPECT_EQ(m->last_error.number, 0);
    EXPECT_EQ(m->init_error, 0);
    EXPECT_EQ(m->next_probe_time, 0);
    EXPECT_EQ(m->online_count, 0);
    EXPECT_EQ(m->stop_requested, 0);
    EXPECT_EQ(m->timeout_count, 0);
    EXPECT_EQ(m->stats_changed, 0);
    EXPECT_EQ(m->current_action_entry, nullptr);

    // The base database operations do nothing and succeed.
    EXPECT_EQ(m->connect(), 0);
    EXPECT_EQ(m->disconnect(), 0);
    EXPECT_EQ(m->read_statistics(), 0);
    EXPECT_EQ(m->database_transaction(), 0);
    m->setup_child();
    EXPECT_EQ(m->last_error.type, NO_ERROR);
    delete m;

    // Null names are stored as empty strings, so these two fields can be read as strings either
    // way.
    dbms_monitor nameless(nullptr, nullptr, nullptr);
    EXPECT_STREQ(nameless.resource_name, "");
    EXPECT_STREQ(nameless.group_name, "");
}

TEST_F(monitor_object_test, read_log_file_gives_new_alert_log_text_or_null)
{
    scripted_monitor m;
    EXPECT_EQ(m.read_log_file(), nullptr); // no reader

    const std::string path = dir.file("alert.log");
    write_file(path, "old\n");
    // The file already holds a line when log_file is created, and the first read still gives null:
    // scanning starts at the end the file had then, so old alerts are not reported again.
    m.alert_log = dbms_monitor_parts::keep(new log_file(path.c_str()));
    EXPECT_EQ(m.read_log_file(), nullptr); // nothing appended
    append_file(path, "ORA-07445: exception encountered\n");
    const char* text = m.read_log_file();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ORA-07445: exception encountered\n");
    EXPECT_EQ(m.read_log_file(), nullptr);

    scripted_monitor closed;
    // The file does not exist. The result is null, the same as for a log with nothing new, so a
    // caller cannot tell the two apart by it.
    closed.alert_log = dbms_monitor_parts::keep(new log_file(dir.file("missing.log").c_str()));
    EXPECT_EQ(closed.read_log_file(), nullptr);
}

TEST_F(monitor_object_test, display_strings_of_states_and_actions)
{
    EXPECT_STREQ(dbms_monitor::state_string(DONT_CARE), "DONT_CARE");
    EXPECT_STREQ(dbms_monitor::state_string(DISCONNECT), "DISCONNECT");
    EXPECT_STREQ(dbms_monitor::state_string(static_cast<db_state_t>(4)), "OTHER");
    EXPECT_STREQ(dbms_monitor::state_string(static_cast<db_state_t>(-1)), "OTHER");
    EXPECT_STREQ(dbms_monitor::action_string(EXEC), "EXEC");
    EXPECT_STREQ(dbms_monitor::action_string(static_cast<db_action_t>(5)), "UNKNOWN");
    EXPECT_STREQ(dbms_monitor::action_string(static_cast<db_action_t>(-1)), "UNKNOWN");
}

TEST_F(monitor_object_test, deleting_the_object_leaves_its_child_and_pipes_alone)
{
    scripted_monitor* m = new scripted_monitor();
    use(*m);
    const pid_t pid = m->create_child();
    ASSERT_GT(pid, 0);
    const int read_end = m->read_fd;
    const int write_end = m->write_fd;
    // The registration goes first, so that signal handling is not left with a pointer to a deleted
    // object.
    monitor_signals::set_monitor(nullptr);
    delete m;
    // Signal 0 delivers nothing and only tests that the pid exists; F_GETFD gives -1 for a closed
    // descriptor.
    EXPECT_EQ(kill(pid, 0), 0);
    EXPECT_NE(fcntl(read_end, F_GETFD), -1);
    EXPECT_NE(fcntl(write_end, F_GETFD), -1);
    close(read_end);
    close(write_end);
    // Its request pipe has ended while this process lives: the child leaves.
    EXPECT_TRUE(wait_until_gone(pid));
}

// The parts outlive the object; under the address sanitizer a freed one
// would fail here.
TEST_F(monitor_object_test, deleting_the_object_releases_none_of_its_parts)
{
    scripted_monitor* m = new scripted_monitor(nullptr, "ora-rs", "ora-rg");
    const std::string path = dir.file("alert.log");
    write_file(path, "");
    m->alert_log = dbms_monitor_parts::keep(new log_file(path.c_str()));
    // The pointers are copied out now because reading them through m after the delete would itself
    // touch freed memory.
    const char* resource_name = m->resource_name;
    const char* group_name = m->group_name;
    action_table* actions = m->actions;
    dbms_resource* resource = m->monitored_resource;
    log_file* alert_log = m->alert_log;
    delete m;

    EXPECT_STREQ(resource_name, "ora-rs");
    EXPECT_STREQ(group_name, "ora-rg");
    EXPECT_EQ(actions->match_log("ORA-00600", ONLINE), 0);
    EXPECT_EQ(resource->probe_interval, 60);
    // Appending after the delete makes scan() find new text, which shows that the log still works
    // and not merely that its memory remains.
    append_file(path, "ORA-07445\n");
    EXPECT_STREQ(alert_log->scan(), "ORA-07445\n");
}

TEST_F(monitor_object_test, the_schedule_counts_from_the_start_of_a_probe)
{
    scripted_monitor m;
    m.monitored_resource->probe_interval = 30;
    const time_t before = time(nullptr);
    m.save_start_probe_time();
    // The method reads the clock at some moment between the two time() calls, so the result is
    // checked as a range; an exact value would fail when a second ticks over.
    EXPECT_GE(m.next_probe_time, before + 30);
    EXPECT_LE(m.next_probe_time, time(nullptr) + 30);

    m.delay_next_probe(0);
    EXPECT_LE(m.next_probe_time, time(nullptr));
    const time_t start = time(nullptr);
    m.wait_for_next_probe();
    // A time 100 seconds in the past must count as due now and not give a negative sleep.
    m.next_probe_time = time(nullptr) - 100;
    m.wait_for_next_probe();
    EXPECT_LE(time(nullptr) - start, 1);
    EXPECT_EQ(count_traced("going into sleep for "), 0);

    m.delay_next_probe(7);
    EXPECT_GE(m.next_probe_time, start + 7);
    m.save_start_probe_time(); // replaces the delay
    EXPECT_GE(m.next_probe_time, start + 30);
}

TEST_F(monitor_object_test, a_sleep_cut_short_by_a_signal_is_taken_up_again)
{
    scripted_monitor m;
    m.delay_next_probe(2);
    const time_t due = m.next_probe_time;
    // A child that ends soon: its termination signal interrupts the sleep.
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        usleep(300000);
        _exit(0);
    }
    m.wait_for_next_probe();
    EXPECT_GE(time(nullptr), due);
    EXPECT_LE(time(nullptr), due + 1);
    // The signal comes after about 0.3 s of a 2 s delay, so a second sleep must follow for what
    // remains. That is 2 or 1 seconds, depending on whether the clock has ticked, and no other
    // length may be traced.
    EXPECT_GE(count_traced("going into sleep for "), 2) << trace_text();
    EXPECT_EQ(count_traced("going into sleep for 2\n") + count_traced("going into sleep for 1\n"),
              count_traced("going into sleep for "));
}
