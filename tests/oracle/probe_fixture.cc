/*
 * Gives each probe test a private folder with a resource state tree, a simulated database and a
 * trace file, and runs the monitor program against them. SetUp builds the folder and the
 * environment; a test then writes properties, starts the monitor and waits on its trace. The
 * simulator's control program and the monitor both get env, so a variable a test changes there
 * reaches only the runs started afterwards.
 */
#include "probe_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

const char* const probe_fixture::resource = "ora-rs";
const char* const probe_fixture::group = "ora-rg";

void probe_fixture::SetUp()
{
    become_subreaper();
    state_dir = dir.file("hvapi");
    db_dir = dir.file("db");
    trace_path = dir.file("trace");
    program = RDBMON_PROBE_PATH;
    // mkdir makes one level at a time, so parents come first. A fatal failure here makes gtest
    // skip the test body but still run TearDown.
    ASSERT_EQ(mkdir(state_dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((state_dir + "/groups").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((state_dir + "/groups/" + group).c_str(), 0755), 0);
    env = {
        {"HVAPI_STATE_DIR", state_dir},
        {"SIMDB_DIR", db_dir},
        {"DEBUG_LOGFILE", trace_path},
        // No rotation (which stops the probe child) in the tests' short runs.
        {"DEBUG_LOG_SIZE", std::string("1000000000")},
        {"MONITOR_DELAY", std::nullopt},
        {"RESTART_TYPE", std::nullopt},
        {"ORACLE_HOME", std::nullopt},
        {"HA_SLOGFACILITY", std::nullopt},
    };
    // Needs db_dir and env, so it comes after both are set.
    ASSERT_TRUE(simdbctl({"create"}));
}

void probe_fixture::TearDown()
{
    monitor.wait(0);
    simdbctl({"bg-stop"});
    EXPECT_TRUE(end_children()) << "a child of the test could not be ended";
}

void probe_fixture::set_properties(const std::vector<std::string>& lines)
{
    std::string content;
    for (const std::string& line : lines)
        content += line + "\n";
    const std::string path = state_dir + "/groups/" + group + "/" + resource;
    // The content goes to a neighbouring file that is then renamed over the real one, so a running
    // monitor that opens the path finds either the old properties or the new ones, never half a
    // file.
    write_file(path + ".new", content);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

void probe_fixture::healthy_resource(const std::string& connect_string,
                                     const std::vector<std::string>& extra)
{
    std::vector<std::string> lines = {
        "extension CONNECT_STRING string " + connect_string,
        "extension ORACLE_SID string ORCL",
        "extension PROBE_TIMEOUT integer 5",
        "standard Thorough_probe_interval integer 1",
        "standard Retry_count integer 2",
        "standard Num_rg_restarts integer 0",
        "standard Num_resource_restarts integer 0",
    };
    // Extra lines follow the defaults and replace none: a property named again stands in the file
    // twice.
    lines.insert(lines.end(), extra.begin(), extra.end());
    set_properties(lines);
}

std::string probe_fixture::action_file(const std::string& name, const std::string& content)
{
    const std::string path = dir.file(name);
    write_file(path, content);
    return path;
}

bool probe_fixture::simdbctl(const std::vector<std::string>& args, const std::string& input)
{
    return run_simdbctl(db_dir, args, input, env).status == 0;
}

void probe_fixture::start(const std::vector<std::string>& args)
{
    // argv[0] stays the same whichever binary program names; probe_child recognises processes by
    // it.
    std::vector<std::string> argv = {"rdbmon_probe"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(monitor.start(program, argv, env, dir.file("out"), dir.file("err")));
}

int probe_fixture::run(const std::vector<std::string>& args, int timeout_ms)
{
    start(args);
    return monitor.wait(timeout_ms);
}

std::string probe_fixture::trace_text() const
{
    return strip_time_stamps(read_file(trace_path));
}

std::string probe_fixture::stderr_text() const
{
    return read_file(dir.file("err"));
}

std::string probe_fixture::events() const
{
    return read_file(state_dir + "/events.log");
}

std::string probe_fixture::statements() const
{
    return read_file(db_dir + "/statements.log");
}

bool probe_fixture::trace_shows(const std::string& text, int count, int timeout_ms) const
{
    // Rereads the whole trace on each try, and count is a minimum. Time stamps are still in this
    // text, unlike in trace_text, so the sought text must not span one.
    return eventually([&] { return occurrences(read_file(trace_path), text) >= count; },
                      timeout_ms);
}

pid_t probe_fixture::probe_child(int timeout_ms) const
{
    // Stays -1 if no child matches in time.
    pid_t found = -1;
    eventually(
        [&] {
            // The monitor's children: the probe child, and shortly a
            // program it runs.
            for (pid_t pid : children_of(monitor.pid())) {
                std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
                // The kernel separates arguments with NUL bytes, so a command line from start
                // begins "rdbmon_probe", then NUL and "-d"; its first 12 characters match. The
                // second test accepts a path ending in that name.
                if (cmdline.compare(0, 12, "rdbmon_probe") == 0 ||
                    cmdline.find("/rdbmon_probe") != std::string::npos) {
                    found = pid;
                    return true;
                }
            }
            return false;
        },
        timeout_ms);
    return found;
}
