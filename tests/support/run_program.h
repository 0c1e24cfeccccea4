#ifndef TEST_RUN_PROGRAM_H
#define TEST_RUN_PROGRAM_H

/* Runs a program to its end without a shell: its standard input from a
   text, its standard output and error captured, bounded in time. */

#include <map>
#include <string>
#include <vector>

struct program_result {
    int status = -1; /* exit code, 128 + the signal, -1 when it could not be
                        run or did not end in time */
    std::string out;  /* standard output */
    std::string err;  /* standard error */
};

/* This process's environment with the variables of set set (over any value
   they have) and every name in unset removed. */
std::vector<std::string> make_environment(const std::map<std::string, std::string>& set,
                                          const std::vector<std::string>& unset = {});

/* Runs path with args (argv[0] is path) and env (this process's environment
   when null), with the default signal dispositions and an empty mask, and
   input on its standard input (a short text: it is written before the
   output is read). Waits at most timeout_ms, then kills and reaps it. */
program_result run_program(const std::string& path, const std::vector<std::string>& args,
                           const std::vector<std::string>* env = nullptr, const std::string& input = "",
                           int timeout_ms = 30000);

#endif
