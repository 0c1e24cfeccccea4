/*
 * Builds the child's environment, in which a caller's LC_ALL replaces the default "C", drops the
 * first argument unless the list is empty, and hands both to run_program with a 10000 ms limit.
 */
#include "checker_run.h"

program_result run_checker(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
{
    std::map<std::string, std::string> set = {{"LC_ALL", "C"}};
    for (const auto& v : env)
        set[v.first] = v.second;
    const std::vector<std::string> variables =
        make_environment(set, {"DEBUG_LOGFILE", "DEBUG_LOG_SIZE", "HVAPI_STATE_DIR", "HA_SLOGFACILITY", "LANG",
                               "LANGUAGE"});
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    return run_program(ACTCHECK_PATH, rest, &variables, "", 10000);
}
