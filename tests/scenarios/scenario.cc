/*
 * Sets up a simulated database and cluster framework through their command-line tools, starts the
 * monitor on them as a child process, and observes it from outside. What a test learns comes from
 * files that the started programs write: the event log, the trace and the captured output are read
 * again on each call, and the waits poll them until a condition holds or time runs out. Positions
 * in the events and offsets in the trace, taken before an action, let a test look only at what
 * follows it. The destructor ends the monitor first, then the background process, then reaps what
 * is left and searches all output for the password.
 */
#include "scenario.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "process_tools.h"
#include "run_program.h"
#include "text_search.h"

const char* const scenario_resource = "ora-rs";
const char* const scenario_group = "ora-rg";
// The blank, the semicolon and the dollar sign would be split or expanded if a shell ever saw this
// tag unquoted.
const char* const scenario_tag = "ora-rs mon;$x";
const char* const scenario_password = "Pw-7c2e91";

namespace {

const char* const monitor_user = "rdbmon";

/* Variables of the monitor that a scenario sets itself when it wants them. */
const std::vector<std::string> monitor_variables = {"DEBUG_LOGFILE", "DEBUG_LOG_SIZE", "MONITOR_DELAY",
                                                    "RESTART_TYPE",  "ORACLE_HOME",    "HA_SLOGFACILITY"};

// Fractions of a millisecond are cut off: 0.25 gives 250, 0.0004 gives 0.
int milliseconds(double seconds)
{
    return static_cast<int>(seconds * 1000);
}


/* The text of key="..." in an event line, with its escapes left as they are. */
std::string quoted_field(const std::string& line, const std::string& key)
{
    std::string start = key + "=\"";
    // The leading blank keeps a key from matching the tail of a longer one, as "tag" would in
    // "xtag=".
    size_t at = line.find(" " + start);
    if (at == std::string::npos)
        return "";
    // Skips the blank as well as start: for "tag" that is 1 + 5 characters.
    at += start.size() + 1;
    std::string value;
    for (size_t i = at; i < line.size(); i++) {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // value: a\"b comes back as those four characters.
        if (line[i] == '\\' && i + 1 < line.size()) {
            value += line[i];
            value += line[++i];
        } else if (line[i] == '"') {
            break;
        } else {
            value += line[i];
        }
    }
    return value;
}

} // namespace

// done is asked before the clock is read, so it runs at least once, even with 0 seconds or less.
bool poll_until(const std::function<bool()>& done, double seconds)
{
    double deadline = monotonic_seconds() + seconds;
    for (;;) {
        if (done())
            return true;
        if (monotonic_seconds() >= deadline)
            return false;
        sleep_seconds(0.02);
    }
}

scenario::scenario(const scenario_options& options)
{
    /* Orphaned descendants come to this process, which reaps them. */
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    // These paths must be set before the first command below, since environment() hands the
    // folders to each tool and simdbctl() passes db_dir as an argument.
    cluster_dir = folder.file("cluster");
    db_dir = folder.file("db");
    trace_file = folder.file("monitor.trace");

    simdbctl({"create"});
    // The password goes in on standard input, ended by a newline, and not among the arguments of
    // this command.
    simdbctl({"login", monitor_user}, std::string(scenario_password) + "\n");
    simdbctl({"bg-start"});

    hvsim({"create", scenario_resource, scenario_group});
    set_extension("CONNECT_STRING", "string", std::string(monitor_user) + "/" + scenario_password);
    set_extension("ORACLE_SID", "string", "ORCL");
    set_extension("ALERT_LOG_FILE", "string", db_dir + "/alert.log");
    set_extension("PROBE_TIMEOUT", "integer", std::to_string(options.probe_timeout));
    set_extension("CONNECT_CYCLE", "integer", std::to_string(options.connect_cycle));
    set_extension("DEBUG_LEVEL", "integer", std::to_string(options.debug_level));
    if (!options.custom_action_file.empty())
        set_extension("CUSTOM_ACTION_FILE", "string", options.custom_action_file);
    set_standard("Thorough_probe_interval", options.probe_interval);
    set_standard("Retry_count", options.retry_count);
    set_standard("Num_rg_restarts", 0);
    set_standard("Num_resource_restarts", 0);
}

scenario::~scenario()
{
    // Members are destroyed only after this body, so folder still exists while the logs are read
    // and the processes are ended.
    reap_everything();
}

std::vector<std::string> scenario::environment(const std::map<std::string, std::string>& extra) const
{
    // An entry in extra replaces one of these two. The names in monitor_variables are removed from
    // the inherited environment, so a value in the tester's own shell cannot change a run; one
    // given in extra is set all the same.
    std::map<std::string, std::string> set = {{"HVAPI_STATE_DIR", cluster_dir}, {"SIMDB_DIR", db_dir}};
    for (const auto& kv : extra)
        set[kv.first] = kv.second;
    return make_environment(set, monitor_variables);
}

// args must not be empty, since a failure message names its first element. A failed command is a
// non-fatal test failure, and the scenario goes on.
std::string scenario::simdbctl(const std::vector<std::string>& args, const std::string& input)
{
    std::vector<std::string> argv = {"-d", db_dir};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<std::string> env = environment({});
    program_result r = run_program(SIMDBCTL_PATH, argv, &env, input);
    EXPECT_EQ(r.status, 0) << "simdbctl " << args[0] << ": " << r.err;
    return r.out;
}

void scenario::hvsim(const std::vector<std::string>& args)
{
    const std::vector<std::string> env = environment({});
    program_result r = run_program(HVSIM_PATH, args, &env);
    EXPECT_EQ(r.status, 0) << "hvsim " << args[0] << ": " << r.err;
}

void scenario::set_standard(const std::string& name, int value)
{
    hvsim({"set", scenario_resource, scenario_group, "standard", name, std::to_string(value)});
}

void scenario::set_extension(const std::string& name, const std::string& type, const std::string& value)
{
    hvsim({"set", scenario_resource, scenario_group, "extension", name, type, value});
}

std::vector<std::string> scenario::probe_command(const std::string& action_file, bool online_check) const
{
    std::vector<std::string> argv = {RDBMON_PROBE_PATH, "-R", scenario_resource, "-T", "ORCL.oracle_server",
                                     "-G", scenario_group};
    // An online check takes -c in place of the tag; the other arguments are the same for both.
    if (online_check)
        argv.push_back("-c");
    else
        argv.insert(argv.end(), {"-p", scenario_tag});
    argv.insert(argv.end(), {"-f", action_file.empty() ? EXAMPLE_ACTION_FILE : action_file});
    return argv;
}

pid_t scenario::spawn(const std::vector<std::string>& argv_in, const std::vector<std::string>& env_in,
                      const std::string& output)
{
    std::vector<std::string> argv = argv_in;
    std::vector<std::string> env = env_in;
    std::vector<char*> argp, envp;
    for (std::string& s : argv)
        argp.push_back(&s[0]);
    argp.push_back(nullptr);
    for (std::string& s : env)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    // The folder's path and the argument pointers are made before the fork, so the child has
    // nothing left to allocate.
    std::string dir = folder.path();
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        /* The monitor ends with the test process; an aborted probe child
           leaves no core file; both work in the scenario's folder. */
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        // If the test process ended before prctl took effect, no death signal would come; a
        // changed parent shows that case.
        if (getppid() != parent)
            _exit(126);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        int null = open("/dev/null", O_RDONLY);
        // Appending lets the monitors and online checks of one scenario share an output file
        // without wiping each other's text.
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (null < 0 || out < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        /* As the process monitor starts it: with the standard descriptors
           alone. */
        if (close_range(3, ~0U, 0) != 0)
            _exit(126);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // After a failed fork the caller gets -1, which the other methods treat as no monitor.
    EXPECT_GT(pid, 0) << "fork: " << strerror(errno);
    return pid;
}

void scenario::start_monitor(const std::map<std::string, std::string>& env, const std::string& action_file,
                             const std::vector<std::string>& wrapper)
{
    // env is laid over this default, so a test can send the trace elsewhere, but trace() goes on
    // reading trace_file.
    std::map<std::string, std::string> extra = {{"DEBUG_LOGFILE", trace_file}};
    for (const auto& kv : env)
        extra[kv.first] = kv.second;
    std::vector<std::string> argv = wrapper;
    for (const std::string& arg : probe_command(action_file, false))
        argv.push_back(arg);
    // Start another monitor only after the former one was reaped: its pid is overwritten here, and
    // it would then be reported as left behind at the end.
    monitor_pid = spawn(argv, environment(extra), folder.file("monitor.out"));
    monitor_reaped = false;
}

int scenario::run_online_check(double seconds, const std::string& action_file)
{
    // monitor_pid stays untouched, so a check can run beside a live monitor; both write to the
    // same trace and output files.
    pid_t pid = spawn(probe_command(action_file, true), environment({{"DEBUG_LOGFILE", trace_file}}),
                      folder.file("monitor.out"));
    return wait_or_kill(pid, milliseconds(seconds));
}

pid_t scenario::probe_child() const
{
    // Once the monitor is reaped, its number may belong to another process, so it must not be
    // looked up any more.
    if (monitor_pid <= 0 || monitor_reaped)
        return 0;
    for (pid_t pid : children_of(monitor_pid)) {
        if (process_name(pid) == "rdbmon_probe" && process_alive(pid))
            return pid;
    }
    return 0;
}

bool scenario::wait_monitor_exit(double seconds, int* status)
{
    // The exit status can be had only once: after a successful wait this returns false until a new
    // monitor is started.
    if (monitor_pid <= 0 || monitor_reaped)
        return false;
    if (!wait_child(monitor_pid, milliseconds(seconds), status))
        return false;
    monitor_reaped = true;
    return true;
}

int scenario::signal_monitor(int sig, double seconds)
{
    // The guard also keeps a signal from reaching a process that was given the number of a reaped
    // monitor.
    if (monitor_pid <= 0 || monitor_reaped)
        return -1;
    kill(monitor_pid, sig);
    int status = -1;
    return wait_monitor_exit(seconds, &status) ? status : -1;
}

void scenario::reap_everything()
{
    if (monitor_pid > 0 && !monitor_reaped) {
        // A monitor that has already ended but was not waited for takes this signal without
        // effect, and its own exit status is checked below.
        kill(monitor_pid, SIGTERM);
        int status = 0;
        if (wait_monitor_exit(5, &status)) {
            EXPECT_EQ(status, 0) << "monitor exit status after SIGTERM";
        } else {
            ADD_FAILURE() << "monitor did not end on SIGTERM";
            kill(monitor_pid, SIGKILL);
            wait_monitor_exit(5, &status);
        }
    }
    const std::vector<std::string> env = environment({});
    // Unlike in simdbctl(), the status is ignored, so a test that has already stopped the
    // background process does not fail here.
    run_program(SIMDBCTL_PATH, {"-d", db_dir, "bg-stop"}, &env);
    /* The probe child leaves once its request pipe is closed, the keeper
       once the background process is gone; then nothing is left. */
    poll_until(
        [] {
            // This takes any child, so it must come after the wait for the monitor, whose status
            // would otherwise be lost.
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            return children_of(getpid()).empty();
        },
        5);
    // Whatever outlives the 5 seconds is a test failure by name, then killed and reaped so that it
    // cannot disturb the next scenario.
    for (pid_t pid : children_of(getpid())) {
        ADD_FAILURE() << "process " << pid << " (" << process_name(pid) << ") left behind";
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    /* Nothing the monitor wrote may show the password, and a sanitized
       build must have reported nothing. */
    std::string output = monitor_stderr();
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(output.find(report), std::string::npos) << output;
    std::string all = trace() + read_file(trace_file + ".0") + read_file(trace_file + ".1") + output +
                      read_file(cluster_dir + "/events.log");
    EXPECT_EQ(all.find(scenario_password), std::string::npos) << "the password shows in the monitor's output";
}

// Lines of other kinds become events too, with their defaults kept, so a position counts lines of
// the log. A line "12.250 41 setstatus status=2" gives time 12.25, kind "setstatus" and status 2;
// the pid is read only to step over it and stays available in line.
std::vector<framework_event> scenario::events() const
{
    std::vector<framework_event> result;
    for (const std::string& line : lines_of(read_file(cluster_dir + "/events.log"))) {
        framework_event e;
        e.line = line;
        std::istringstream fields(line);
        std::string pid;
        fields >> e.time >> pid >> e.kind;
        if (e.kind == "setstatus") {
            size_t at = line.find(" status=");
            // The 8 is the length of " status=" with its blank.
            if (at != std::string::npos)
                e.status = atoi(line.c_str() + at + 8);
            e.message = quoted_field(line, "message");
        } else if (e.kind == "control") {
            e.tag = quoted_field(line, "tag");
        }
        result.push_back(e);
    }
    return result;
}

// A from beyond the last event is fine: nothing is looked at until the log has grown past it. To
// find the next match, pass the returned position plus 1, or the same event is found again.
int scenario::wait_event(const std::function<bool(const framework_event&)>& pred, size_t from,
                         double seconds) const
{
    int found = -1;
    poll_until(
        [&] {
            std::vector<framework_event> all = events();
            for (size_t i = from; i < all.size(); i++) {
                if (pred(all[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        },
        seconds);
    return found;
}

int scenario::wait_control(const std::string& tag, size_t from, double seconds) const
{
    return wait_event([&](const framework_event& e) { return e.kind == "control" && e.tag == tag; }, from,
                      seconds);
}

int scenario::wait_status(int status, size_t from, double seconds) const
{
    return wait_event([&](const framework_event& e) { return e.kind == "setstatus" && e.status == status; },
                      from, seconds);
}

std::string scenario::trace() const
{
    return read_file(trace_file);
}

// from is a byte offset, usually the trace's size before an action; a match has to start at or
// after it.
bool scenario::wait_trace(const std::string& text, size_t from, double seconds) const
{
    return poll_until(
        [&] {
            std::string all = trace();
            return all.size() > from && all.find(text, from) != std::string::npos;
        },
        seconds);
}

bool scenario::wait_trace_count(const std::string& text, int wanted, double seconds) const
{
    // More than wanted also counts, since several lines may arrive between two polls.
    return poll_until([&] { return occurrences(trace(), text) >= wanted; }, seconds);
}

std::vector<std::string> scenario::vigilctl_calls() const
{
    return lines_of(read_file(cluster_dir + "/vigilctl.log"));
}

std::string scenario::monitor_stderr() const
{
    return read_file(folder.file("monitor.out"));
}

bool scenario::wait_healthy(double seconds) const
{
    // Both waits share one deadline: if the status takes 10 of 30 seconds, 20 remain for the
    // trace. Both search from the start, so reports of an earlier monitor in the same scenario
    // count as well.
    double deadline = monotonic_seconds() + seconds;
    if (wait_status(0, 0, seconds) < 0)
        return false;
    double left = deadline - monotonic_seconds();
    return wait_trace("Request State: ONLINE Response : error type 0", 0, left > 0 ? left : 0);
}
