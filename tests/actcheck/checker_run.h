#ifndef TEST_CHECKER_RUN_H
#define TEST_CHECKER_RUN_H

#include <map>
#include <string>
#include <vector>

#include "run_program.h"

/* Runs the checker with the arguments (args[0], the program's name, is
   replaced by its path) in the C locale, with DEBUG_LOGFILE,
   DEBUG_LOG_SIZE, HVAPI_STATE_DIR and HA_SLOGFACILITY removed from the
   environment and then the given variables set. The run is bounded: after
   ten seconds the program is killed; it is always reaped. */
program_result run_checker(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);

#endif
