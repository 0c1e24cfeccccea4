// The check of the background process through the dbalive program, run by
// the real monitor: what it makes of each output, a program that hangs, and
// one that cannot be run.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe_fixture.h"
#include "standins.h"

namespace {

// How the program is set up.
enum program_setup {
    USUAL,          // the stand-in, with its pid line
    SCRIPTED,       // the stand-in, printing output
    EXIT_STATUS_3,  // the stand-in, with its pid line and exit status 3
    LOCAL_LINK,     // the monitor built for bin/dbalive, a link to the stand-in
    LOCAL_MISSING,  // ... and no bin/dbalive
    LOCAL_NOT_EXEC, // ... and a bin/dbalive without execute permission
};

struct dbalive_case {
    const char* name;
    program_setup setup;
    const char* output; // "{pid}" stands for the background process's id
    const char* traced; // what the check traces after starting the program
    bool alive;         // the statistics are read
    bool cached;        // the second online probe only sends the null signal
};

const char started[] = "popen dbalive succeeded.\n";
const char not_started[] = "popen dbalive failed. Ignoring popen failure.\n";

const dbalive_case cases[] = {
    {"pid-line", USUAL, "", "pmon PID: {pid}\n", true, true},
    {"leading-blanks", SCRIPTED, "  {pid}\n", "pmon PID: {pid}\n", true, true},
    {"no-newline", SCRIPTED, "{pid}", "pmon PID: {pid}\n", true, true},
    {"letter-first", SCRIPTED, "pid {pid}\n", "pmon PID: 0\n", true, false},
    {"negative", SCRIPTED, "-{pid}\n", "pmon PID: -{pid}\n", true, false},
    {"out-of-range", SCRIPTED, "99999999999\n", "pmon PID: 0\n", true, false},
    // Only the first 19 characters are read: the zeros.
    {"longer-than-19", SCRIPTED, "0000000000000000000{pid}\n", "pmon PID: 0\n", true, false},
    {"second-line-unread", SCRIPTED, "\n{pid}\n", "pmon PID: 0\n", true, false},
    // A new child's first probe, while the background process runs.
    {"empty-while-running", SCRIPTED, "", "pmon process may not be running\n", false, false},
    {"exit-status-unused", EXIT_STATUS_3, "", "pmon PID: {pid}\n", true, true},
    {"local-link", LOCAL_LINK, "", "pmon PID: {pid}\n", true, true},
    // A program that cannot be run is a failed start: alive.
    {"missing", LOCAL_MISSING, "", "", true, false},
    {"not-executable", LOCAL_NOT_EXEC, "", "", true, false},
};

void PrintTo(const dbalive_case& c, std::ostream* os)
{
    *os << c.name;
}

std::string with_pid(std::string text, const std::string& pid)
{
    for (size_t at = text.find("{pid}"); at != std::string::npos; at = text.find("{pid}", at + pid.size()))
        text.replace(at, 5, pid);
    return text;
}

// True when text holds the parts in this order (other lines may come
// between them: the probe child traces the end of the program's shell).
bool in_order(const std::string& text, const std::vector<std::string>& parts)
{
    size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos)
            return false;
        at += part.size();
    }
    return true;
}

// The trace up to the end of the n-th line holding needle; empty when
// there are fewer.
std::string up_to(const std::string& text, const std::string& needle, int n)
{
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = text.find(needle, i == 0 ? 0 : at + 1);
        if (at == std::string::npos)
            return "";
    }
    return text.substr(0, text.find('\n', at) + 1);
}

class dbalive_test : public probe_fixture, public ::testing::WithParamInterface<dbalive_case> {
protected:
    std::string pid;

    void SetUp() override
    {
        probe_fixture::SetUp();
        const program_result bg = run_simdbctl(db_dir, {"bg-start"}, "", env);
        ASSERT_EQ(bg.status, 0);
        pid = bg.out.substr(0, bg.out.find('\n'));
        ASSERT_FALSE(pid.empty());
        // Core files of an aborted probe child stay in the test's folder.
        monitor.working_dir = dir.path();
    }

    void set_up_program(const dbalive_case& c)
    {
        switch (c.setup) {
        case USUAL:
            break;
        case SCRIPTED:
            ASSERT_TRUE(simdbctl({"dbalive-output"}, with_pid(c.output, pid)));
            break;
        case EXIT_STATUS_3:
            ASSERT_TRUE(simdbctl({"dbalive-exit", "3"}));
            break;
        case LOCAL_LINK:
        case LOCAL_MISSING:
        case LOCAL_NOT_EXEC: {
            program = RDBMON_PROBE_LOCAL_DBALIVE_PATH;
            const std::string bin = dir.file("bin");
            ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
            if (c.setup == LOCAL_LINK) {
                ASSERT_EQ(symlink(DBALIVE_STANDIN_PATH, (bin + "/dbalive").c_str()), 0);
            }
            if (c.setup == LOCAL_NOT_EXEC) {
                write_file(bin + "/dbalive", "#!/bin/sh\necho 1\n");
                ASSERT_EQ(chmod((bin + "/dbalive").c_str(), 0644), 0);
            }
            break;
        }
        }
    }
};

} // namespace

TEST_P(dbalive_test, OutputAndProgramDecideTheCheck)
{
    const dbalive_case& c = GetParam();
    // The local cases bring their own program; the others run the fixed path.
    if (c.setup != LOCAL_LINK && c.setup != LOCAL_MISSING && c.setup != LOCAL_NOT_EXEC)
        SKIP_WITHOUT_STANDINS();
    set_up_program(c);
    healthy_resource();
    start({"-d", "2", "-R", resource, "-T", "ora-type", "-G", group, "-f", action_file("default", "")});
    // Two online probes of the same child.
    const std::string done = c.alive ? "CHILD: Statistics result: " : "CHILD: dbalive returned: ";
    ASSERT_TRUE(trace_shows(done, 2)) << trace_text();
    ASSERT_TRUE(monitor.signal(SIGTERM));
    EXPECT_EQ(monitor.wait(5000), 0);

    const std::string text = trace_text();
    const std::string probes = up_to(text, done, 2);
    const std::string first = up_to(text, done, 1);
    const bool local_failure = c.setup == LOCAL_MISSING || c.setup == LOCAL_NOT_EXEC;
    EXPECT_TRUE(in_order(first, {"Attempting to get pmon PID using dbalive.\n", local_failure ? not_started : started,
                                 with_pid(c.traced, pid)}))
        << first;
    EXPECT_EQ(occurrences(probes, "Attempting to get pmon PID using dbalive.\n"), c.cached ? 1 : 2) << probes;
    if (c.alive) {
        EXPECT_EQ(occurrences(probes, "CHILD: reading Statistics from ORCL\n"), 2) << probes;
        EXPECT_EQ(occurrences(probes, "CHILD: dbalive returned: "), 0) << probes;
    } else {
        EXPECT_EQ(occurrences(probes, "CHILD: dbalive returned: -99999\n"), 2) << probes;
        EXPECT_EQ(occurrences(probes, "CHILD: reading Statistics from"), 0) << probes;
        EXPECT_EQ(occurrences(probes, "CHILD: Running a test transaction"), 0) << probes;
    }
    EXPECT_EQ(occurrences(text, "Starting monitor child process"), 1) << text;
}

INSTANTIATE_TEST_SUITE_P(Outputs, dbalive_test, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<dbalive_case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

// A program that does not answer holds the probe child until the probe
// times out; the child is aborted and a new one starts.
TEST_F(probe_fixture, DbaliveThatHangsTimesTheProbeOut)
{
    SKIP_WITHOUT_STANDINS();
    ASSERT_TRUE(simdbctl({"bg-start"}));
    ASSERT_TRUE(simdbctl({"dbalive-delay", "60"}));
    monitor.working_dir = dir.path();
    healthy_resource();
    start({"-d", "2", "-R", resource, "-T", "ora-type", "-G", group, "-f", action_file("default", "")});
    ASSERT_TRUE(trace_shows("Fault monitor probe response time exceeded timeout (5 secs)", 1, 20000)) << trace_text();
    ASSERT_TRUE(monitor.signal(SIGTERM));
    EXPECT_EQ(monitor.wait(5000), 0);
    const std::string text = trace_text();
    EXPECT_TRUE(in_order(text, {"Attempting to get pmon PID using dbalive.\n", started})) << text;
    EXPECT_EQ(text.find("pmon PID: "), std::string::npos) << text;
    EXPECT_EQ(text.find("CHILD: reading Statistics from"), std::string::npos) << text;
}
