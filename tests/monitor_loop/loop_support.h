#ifndef TEST_LOOP_SUPPORT_H
#define TEST_LOOP_SUPPORT_H

/* Helpers of the probe loop tests: a scripted monitor that notes when each
   probe reached its child, the simulated cluster framework's resource and
   event log, action files, and the children of the test process. */

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "monitor_fixture.h"
#include "scripted_monitor.h"
#include "text_search.h"

/* One request as the probe child began to serve it. */
struct served_probe {
    int state;       /* the requested db_state_t */
    long long ms;    /* CLOCK_MONOTONIC milliseconds */
    pid_t pid;       /* the probe child */
};

/* A scripted monitor that records, in memory shared with its probe
   children, each connect, online and disconnect request with its time, and
   that can have its child append text to the alert log at a chosen
   connect (the text is then new at the next cycle's scan). */
class loop_monitor : public scripted_monitor {
public:
    explicit loop_monitor(dbms_resource* resource = nullptr);
    ~loop_monitor() override;
    loop_monitor(const loop_monitor&) = delete;
    loop_monitor& operator=(const loop_monitor&) = delete;

    std::vector<served_probe> probes() const;
    std::vector<int> probe_states() const;

    /* At connect number n (from 1, over all children) the child appends
       text to path before it connects. */
    void append_at_connect(int n, const std::string& path, const std::string& text);

    long connect() override;
    long disconnect() override;
    long read_statistics() override;

private:
    struct shared_record;
    void note(int state);
    shared_record* record;
};

/* The resource "res" of group "grp" in a fresh simulated framework. */
class framework {
public:
    framework();

    /* Sets a standard (integer) property; the library reads it afresh. */
    void set_standard(const std::string& name, int value);
    void remove_standard(const std::string& name);
    /* Code that every hvapi_control call returns from now on. */
    void inject_control(int code);
    /* Exit status of the administration command stand-in. */
    void vigilctl_exit(int status);

    /* Status and control requests in order: "status 4 \"text\"" and
       "control GIVEOVER". */
    std::vector<std::string> events() const;
    /* Argument lines of the administration command, as its stand-in
       recorded them. */
    std::vector<std::string> vigilctl_calls() const;

    const std::string& path() const { return state.path(); }

private:
    void write_properties();

    hvapi_state state;
    std::vector<std::pair<std::string, int>> standard;
};

/* One action-file entry. error is written as a quoted string; the states
   as "*", "CO", "ON" or "DI". */
std::string entry(const std::string& type, const std::string& error, const std::string& action,
                  const std::string& message, const std::string& new_state = "*",
                  const std::string& state = "*");

/* Children of this process: pid and the state letter of /proc (Z: zombie). */
std::vector<std::pair<pid_t, char>> children_of_test();

/* Runs body in a child process of the test that cannot open any further
   descriptor, and returns what body returned (-1000 when the child did not
   report). */
int without_free_descriptors(const std::function<int()>& body);

#endif
