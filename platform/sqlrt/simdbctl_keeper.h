#ifndef SIMDBCTL_KEEPER_H
#define SIMDBCTL_KEEPER_H

/* The keeper of the stand-in background process: the process that bg-start
   leaves behind to start the stand-in and watch over it. */

#include "simdb_instance.h"

/* Runs in the child that bg-start forks, never returns. Detaches from the
   command, starts the stand-in, records its pid in the instance's pid file
   and writes "started PID\n" to ready, or the reason it failed; then reaps
   the stand-in the moment it ends and ends it when the pid file no longer
   names it. */
[[noreturn]] void simdbctl_run_keeper(const simdb_instance& instance, int ready);

#endif
