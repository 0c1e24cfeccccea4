#ifndef TEST_CHECKER_RUN_H
#define TEST_CHECKER_RUN_H

#include <map>
#include <string>
#include <vector>

/* One run of the checker program: its exit status (-1 when it did not exit
   normally) and what it wrote to standard output and standard error. */
struct checker_result {
    int status;
    std::string out;
    std::string err;
};

/* Runs the checker with the arguments (argv[0] is the program's path) in
   the C locale, with DEBUG_LOGFILE, DEBUG_LOG_SIZE, HVAPI_STATE_DIR and
   HA_SLOGFACILITY removed from the environment and then the given variables
   set. Output goes through files of the folder. The run is bounded: after
   ten seconds the program is killed; it is always reaped. */
checker_result run_checker(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                           const std::string& folder);

#endif
