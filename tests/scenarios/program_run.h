#ifndef TEST_PROGRAM_RUN_H
#define TEST_PROGRAM_RUN_H

/* Running the real programs from a scenario: environments, one program run
   to its end, and the processes of the test process's family. */

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "process_tools.h"

/* This process's environment with the given variables set (an empty value
   sets the variable to the empty string) and every name in unset removed. */
std::vector<std::string> make_environment(const std::map<std::string, std::string>& set,
                                          const std::vector<std::string>& unset);

struct program_result {
    int status = -1;  /* exit status, 128 + the signal, or -1 when it did not end in time */
    std::string out;  /* standard output */
    std::string err;  /* standard error */
};

/* Runs argv[0] with argv and env, input on its standard input, and waits
   for it at most seconds (then kills it). */
program_result run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& input = "", double seconds = 30);

/* The command name of pid ("" when it is gone). */
std::string process_name(pid_t pid);
/* Whether pid exists and is not a zombie. */
bool process_alive(pid_t pid);

/* Waits for the child pid at most seconds; true with its decoded status
   when it ended. */
bool wait_child(pid_t pid, double seconds, int* status);

#endif
