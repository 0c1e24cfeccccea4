#ifndef SIMDB_BACKGROUND_H
#define SIMDB_BACKGROUND_H

/* The stand-in for the server's background process: a small process that
   simdbctl starts, whose id is kept in the instance's background.pid file. */

#include <sys/types.h>

#include <string>

#include "simdb_instance.h"

/* The process name of the stand-in, as /proc/<pid>/comm shows it. */
extern const char simdb_background_name[];

/* The id in the pid file; present is false when there is no file. */
bool simdb_read_background_pid(const simdb_instance& instance, pid_t& pid, bool& present, std::string& error);

/* True while pid is a process that runs: a null signal reaches it (or is
   refused for permission) and it is not a zombie waiting to be reaped. */
bool simdb_process_running(pid_t pid);

/* True when pid runs and is the stand-in. */
bool simdb_is_background(pid_t pid);

#endif
