#ifndef TEST_SQLRT_HARNESS_H
#define TEST_SQLRT_HARNESS_H

/* Drives the run time and the instance programs for the tests: a forked
   process that runs statements on request, program runs with captured
   output, and a fresh instance per test. */

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

extern const char S1_QUERY[];
extern const char S2_QUERY[];

program_result simdbctl(const std::vector<std::string>& args, const std::string& stdin_text = "");
program_result dbalive();

/* The answer to one statement of an sql_child. */
struct sql_reply {
    int code = 0;
    std::string message;         /* sqlerrmc, sqlerrml characters */
    int message_length = 0;      /* sqlerrml */
    std::vector<std::string> fields; /* fetched columns, then "canary ok" or "canary broken" */
};

/* A forked process that runs one statement through sqlcxt per request:
     connect <string> | release | commit | exec <sql> | open S1|S2 |
     open <cursor> <query> | fetch S1|S2 | close S1|S2
   fetch S1 delivers into an int32, a VARCHAR(65) and a double, fetch S2
   into VARCHARs of 9, 256 and 256, each VARCHAR followed by guard bytes.
   SIGUSR1 runs a handler that returns. Its standard error goes to
   stderr_path when one is given. */
class sql_child {
public:
    explicit sql_child(const std::string& stderr_path = "");
    ~sql_child();
    sql_child(const sql_child&) = delete;
    sql_child& operator=(const sql_child&) = delete;

    sql_reply run(const std::string& request);
    int code(const std::string& request) { return run(request).code; }
    /* Sends a request without waiting for the answer. */
    void send(const std::string& request);
    /* Reads the answer of a sent request; false when none came in timeout_ms. */
    bool receive(sql_reply& reply, int timeout_ms);
    /* Waits up to timeout_ms for the process to end; its wait status, or -1. */
    int wait_end(int timeout_ms);
    pid_t pid() const { return child; }

private:
    pid_t child;
    int to_child;
    int from_child;
    std::string buffer;
};

/* Each test gets an instance of its own in a fresh folder, named by
   SIMDB_DIR for the test and its child processes. */
class instance_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void sim(const std::vector<std::string>& args); /* simdbctl, which must succeed */
    std::string dir() const { return folder.file("db"); }
    std::string file(const std::string& name) const { return dir() + "/" + name; }
    std::vector<std::string> log_lines() const;

    temp_dir folder;
};

#endif
