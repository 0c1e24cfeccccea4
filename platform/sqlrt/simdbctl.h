#ifndef SIMDBCTL_H
#define SIMDBCTL_H

/* Commands of simdbctl, the control command of a simulated instance. Each
   takes the instance and its arguments and returns the exit status: 0 done,
   1 failed, 2 bad arguments; messages go to standard error. */

#include <string>
#include <vector>

#include "simdb_instance.h"

typedef std::vector<std::string> simdbctl_args;

int simdbctl_fail(const std::string& message);  /* prints "simdbctl: message", returns 1 */
int simdbctl_usage(const std::string& message); /* the same, returns 2 */

int simdbctl_background_start(const simdb_instance& instance, const simdbctl_args& args);
int simdbctl_background_stop(const simdb_instance& instance, const simdbctl_args& args);

#endif
