/* The real monitor under settings and files that a mistaken or hostile
   configuration gives it: every program it starts inherits no descriptor
   of its own, a tiny trace size still lets every probe child probe, settings
   that would leave it blind are refused at start-up, a trace file that is a
   symbolic link is not written through, and files that are not regular
   files are neither waited for nor read without end. */

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_tools.h"
#include "scenario.h"
#include "standins.h"
#include "temp_dir.h"
#include "text_search.h"

namespace {

const char online_answered[] = "Request State: ONLINE Response : error type 0";

/* Lines of the FD_LISTING file that begin with the program's name. */
std::vector<std::string> listings_of(const std::vector<std::string>& lines, const std::string& program)
{
    std::vector<std::string> result;
    for (const std::string& line : lines) {
        if (line.compare(0, program.size(), program) == 0)
            result.push_back(line);
    }
    return result;
}

TEST(hostile_settings, programs_the_monitor_starts_inherit_no_descriptor_of_its_own)
{
    SKIP_WITHOUT_STANDINS();
    scenario s;
    const std::string listing = s.file("fds");
    s.start_monitor({{"FD_LISTING", listing}});
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();

    /* The next child's connect is refused, which the example file stops
       monitoring for: the administration command runs. */
    s.simdbctl({"login", "rdbmon"}, "another-password\n");
    const pid_t child = s.probe_child();
    ASSERT_GT(child, 0);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = -1;
    ASSERT_TRUE(s.wait_monitor_exit(patience, &status)) << s.trace();
    EXPECT_EQ(status, 0);

    const std::vector<std::string> lines = lines_of(read_file(listing));
    const std::vector<std::string> dbalive = listings_of(lines, "dbalive");
    const std::vector<std::string> vigilctl = listings_of(lines, "vigilctl");
    EXPECT_GE(dbalive.size(), 1u) << read_file(listing);
    EXPECT_EQ(vigilctl.size(), 1u) << read_file(listing);
    for (const std::string& line : lines)
        EXPECT_TRUE(line == "dbalive" || line == "vigilctl") << "inherited descriptors: " << line;
}

/* A size limit below what one cycle traces makes every cycle rotate; the
   rotation still waits until the child has probed the database online. */
TEST(hostile_settings, a_tiny_trace_size_still_sees_a_lost_background_process)
{
    SKIP_WITHOUT_STANDINS();
    scenario s;
    s.start_monitor({{"DEBUG_LOG_SIZE", "500"}});
    ASSERT_GE(s.wait_status(0, 0, patience), 0);
    const size_t before = s.events().size();
    s.simdbctl({"bg-stop"});
    EXPECT_GE(s.wait_control("RESTART", before, patience), 0)
        << read_file(s.trace_path() + ".1") << read_file(s.trace_path() + ".0") << s.trace();
}

/* While connects fail every child leaves after its answer, and the trace
   keeps rotating. */
TEST(hostile_settings, a_tiny_trace_size_still_rotates_while_connects_fail)
{
    scenario s;
    s.simdbctl({"down"});
    s.start_monitor({{"DEBUG_LOG_SIZE", "500"}});
    const std::string older = s.trace_path() + ".1";
    EXPECT_TRUE(poll_until([&] { return file_exists(older); }, patience)) << s.trace();
}

TEST(hostile_settings, settings_that_leave_the_monitor_blind_are_refused_at_start_up)
{
    struct setting_case {
        int probe_timeout;
        int connect_cycle;
        const char* refused;
    };
    const setting_case cases[] = {
        {0, 10, "Initialization error. PROBE_TIMEOUT is 0"},
        {90, -1, "Initialization error. CONNECT_CYCLE is negative"},
    };
    for (const setting_case& c : cases) {
        SCOPED_TRACE(c.refused);
        scenario_options options;
        options.probe_timeout = c.probe_timeout;
        options.connect_cycle = c.connect_cycle;
        scenario s(options);
        s.start_monitor();
        int status = -1;
        ASSERT_TRUE(s.wait_monitor_exit(patience, &status)) << s.trace();
        EXPECT_EQ(status, 2);
        EXPECT_NE(s.trace().find(c.refused), std::string::npos) << s.trace();
        EXPECT_TRUE(s.events().empty());
    }
}

/* Tried as the superuser: a link to a file that only its owner may read
   and write must not receive the trace. */
TEST(hostile_settings, a_symbolic_link_as_trace_file_is_not_written_through)
{
    scenario s;
    const std::string victim = s.file("victim");
    write_file(victim, "untouched\n");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const std::string link = s.file("trace-link");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    s.start_monitor({{"DEBUG_LOGFILE", link}});

    /* The trace stays on standard error. */
    EXPECT_TRUE(poll_until([&] { return s.monitor_stderr().find(online_answered) != std::string::npos; }, patience))
        << s.monitor_stderr();
    EXPECT_EQ(read_file(victim), "untouched\n");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

/* An alert log that is not a regular file counts as a log that is not
   there: /dev/zero would be read without end in the first scan. */
TEST(hostile_settings, an_alert_log_that_is_not_a_regular_file_is_not_read)
{
    temp_dir fifo_dir;
    const std::string fifo = fifo_dir.file("alert.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& log : {std::string("/dev/zero"), fifo}) {
        SCOPED_TRACE(log);
        scenario s;
        s.set_extension("ALERT_LOG_FILE", "string", log);
        s.start_monitor();
        EXPECT_TRUE(s.wait_healthy(patience)) << s.trace();
        EXPECT_EQ(s.trace().find("Matches: "), std::string::npos);
    }
}

/* Action files that are not regular files are files that cannot be read:
   a FIFO without a writer would block the start-up in its open, /dev/zero
   would be read until memory runs out. Monitoring goes on without them. */
TEST(hostile_settings, action_files_that_are_not_regular_files_are_not_read)
{
    temp_dir fifo_dir;
    const std::string fifo = fifo_dir.file("actions.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    scenario_options options;
    options.custom_action_file = "/dev/zero";
    scenario s(options);
    s.start_monitor({}, fifo);
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    const std::string trace = s.trace();
    EXPECT_NE(trace.find("Error reading file /dev/zero\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Error reading file " + fifo + "\n"), std::string::npos) << trace;
}

} // namespace
