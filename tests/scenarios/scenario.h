#ifndef TEST_SCENARIO_H
#define TEST_SCENARIO_H

/* One scenario: a simulated database instance and cluster framework in a
   folder of their own, the resource "ora-rs" of group "ora-rg" with its
   properties, and the real rdbmon_probe started on it as the framework's
   process monitor starts it. Everything it starts is stopped and reaped
   when the scenario ends; the test process is made the reaper of its
   orphaned descendants (the probe child once its monitor is gone, the
   simulated background process's keeper) so that none is left behind. */

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"

extern const char* const scenario_resource;  /* "ora-rs" */
extern const char* const scenario_group;     /* "ora-rg" */
extern const char* const scenario_tag;       /* the -p tag, with a blank in it */
extern const char* const scenario_password;  /* the monitor user's password */

/* How long a scenario waits for what comes within a few seconds on an idle
   machine: generous, since the waits poll and a loaded machine is slow. */
const double patience = 30;

/* Asks done every 20 ms until it holds, at most seconds; whether it held. */
bool poll_until(const std::function<bool()>& done, double seconds);

struct scenario_options {
    int probe_interval = 1;  /* Thorough_probe_interval, seconds */
    int probe_timeout = 3;   /* PROBE_TIMEOUT, seconds */
    int retry_count = 2;     /* Retry_count */
    int connect_cycle = 0;   /* CONNECT_CYCLE; 0 never reconnects */
    int debug_level = 2;     /* DEBUG_LEVEL property (no -d is given) */
    std::string custom_action_file;  /* CUSTOM_ACTION_FILE, when not empty */
};

/* One line of the framework's event log. */
struct framework_event {
    double time = 0;      /* seconds since the epoch, with milliseconds */
    std::string kind;     /* "setstatus" or "control" */
    int status = -1;      /* setstatus: the status */
    std::string tag;      /* control: the tag */
    std::string message;  /* setstatus: the message */
    std::string line;
};

class scenario {
public:
    explicit scenario(const scenario_options& options = scenario_options());
    ~scenario();
    scenario(const scenario&) = delete;
    scenario& operator=(const scenario&) = delete;

    std::string file(const std::string& name) const { return folder.file(name); }
    const std::string& database() const { return db_dir; }
    const std::string& trace_path() const { return trace_file; }

    /* The simulated database's and framework's commands; a failure is a
       test failure. */
    std::string simdbctl(const std::vector<std::string>& args, const std::string& input = "");
    void hvsim(const std::vector<std::string>& args);
    void set_standard(const std::string& name, int value);
    void set_extension(const std::string& name, const std::string& type, const std::string& value);

    /* Starts rdbmon_probe -R -T -G -p -f with the example default action
       file (or action_file), with env set on top of the scenario's own;
       under the command wrapper (its program and first arguments) when it
       is given, and monitor() is then the wrapper's process. */
    void start_monitor(const std::map<std::string, std::string>& env = {}, const std::string& action_file = "",
                       const std::vector<std::string>& wrapper = {});
    /* Runs rdbmon_probe -c and returns its exit status, -1 when it did not
       end within seconds. */
    int run_online_check(double seconds, const std::string& action_file = "");

    pid_t monitor() const { return monitor_pid; }
    /* The running probe child of the monitor, 0 when there is none. */
    pid_t probe_child() const;
    /* Waits for the monitor to end; true with its exit status. */
    bool wait_monitor_exit(double seconds, int* status);
    /* Sends sig to the monitor and waits for it; its exit status, -1 when
       it did not end in time. */
    int signal_monitor(int sig, double seconds);

    std::vector<framework_event> events() const;
    /* Waits until an event from position from on satisfies pred; the
       position of the first one, or -1 at the deadline. */
    int wait_event(const std::function<bool(const framework_event&)>& pred, size_t from, double seconds) const;
    int wait_control(const std::string& tag, size_t from, double seconds) const;
    int wait_status(int status, size_t from, double seconds) const;

    std::string trace() const;
    /* Waits until text appears in the trace at or after offset from; true
       when it did. */
    bool wait_trace(const std::string& text, size_t from, double seconds) const;
    bool wait_trace_count(const std::string& text, int count, double seconds) const;

    std::vector<std::string> vigilctl_calls() const;
    std::string monitor_stderr() const;

    /* Waits until the monitor is healthy: status 0 reported and an online
       probe answered. */
    bool wait_healthy(double seconds) const;

private:
    std::vector<std::string> environment(const std::map<std::string, std::string>& extra) const;
    std::vector<std::string> probe_command(const std::string& action_file, bool online_check) const;
    pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& output);
    void reap_everything();

    temp_dir folder;
    std::string cluster_dir;
    std::string db_dir;
    std::string trace_file;
    pid_t monitor_pid = -1;
    bool monitor_reaped = false;
};

#endif
