#ifndef TEST_PROBE_FIXTURE_H
#define TEST_PROBE_FIXTURE_H

/* Runs the real monitor program against the simulated cluster framework and
   the simulated database, each test with its own folders under a temporary
   folder:
     hvapi/   HVAPI_STATE_DIR, with the resource "ora-rs" in the group "ora-rg"
     db/      SIMDB_DIR, a fresh simulated instance
     trace    the trace file (DEBUG_LOGFILE)
     out, err the program's standard output and error
   Every child that a test leaves is killed and reaped in TearDown; the
   test process is a child subreaper, so a probe child whose monitor has
   ended becomes its child. */

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"
#include "temp_dir.h"
#include "text_search.h"

class probe_fixture : public ::testing::Test {
protected:
    static const char* const resource;
    static const char* const group;

    temp_dir dir;
    std::string state_dir;
    std::string db_dir;
    std::string trace_path;
    program_run::environment env;
    program_run monitor;
    std::string program; /* the monitor program that start runs */

    void SetUp() override;
    void TearDown() override;

    /* Writes the resource's property file: lines such as
       "extension CONNECT_STRING string scott/tiger". */
    void set_properties(const std::vector<std::string>& lines);
    /* A healthy resource: connect string, probe interval 1 s, timeout 5 s. */
    void healthy_resource(const std::string& connect_string = "scott/tiger",
                          const std::vector<std::string>& extra = {});

    /* An action file in the temp folder; returns its path. */
    std::string action_file(const std::string& name, const std::string& content);

    /* Runs simdbctl with args (and input on its standard input) on the
       instance; true when it exits 0. */
    bool simdbctl(const std::vector<std::string>& args, const std::string& input = "");

    /* Starts the monitor with args (the program name is added). */
    void start(const std::vector<std::string>& args);
    /* Runs it to its end: its exit status, -1 after timeout_ms. */
    int run(const std::vector<std::string>& args, int timeout_ms = 10000);

    std::string trace_text() const; /* without time stamps */
    std::string stderr_text() const;
    std::string events() const;     /* the framework's event log */
    std::string statements() const; /* the instance's statement log */

    /* Waits until the trace holds text count times. */
    bool trace_shows(const std::string& text, int count = 1, int timeout_ms = 10000) const;

    /* The probe child of the running monitor, -1 when there is none. */
    pid_t probe_child(int timeout_ms = 5000) const;
};

#endif
