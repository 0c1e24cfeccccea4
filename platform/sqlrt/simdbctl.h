#ifndef SIMDBCTL_H
#define SIMDBCTL_H

/* Commands of simdbctl, the control command of a simulated instance. Each
   takes the instance and its arguments and returns the exit status: 0 done,
   1 failed, 2 bad arguments; messages go to standard error. */

#include <functional>
#include <string>
#include <vector>

#include "simdb_instance.h"

typedef std::vector<std::string> simdbctl_args;

int simdbctl_fail(const std::string& message);  /* prints "simdbctl: message", returns 1 */
int simdbctl_usage(const std::string& message); /* the same, returns 2 */

/* Runs change on the settings under the instance lock and saves them. */
int simdbctl_change_settings(const simdb_instance& instance, const std::function<void(simdb_settings&)>& change);

int simdbctl_background_start(const simdb_instance& instance, const simdbctl_args& args);
int simdbctl_background_stop(const simdb_instance& instance, const simdbctl_args& args);
int simdbctl_dbalive_output(const simdb_instance& instance, const simdbctl_args& args);
int simdbctl_dbalive_output_remove(const simdb_instance& instance, const simdbctl_args& args);
int simdbctl_dbalive_exit(const simdb_instance& instance, const simdbctl_args& args);
int simdbctl_dbalive_delay(const simdb_instance& instance, const simdbctl_args& args);

#endif
