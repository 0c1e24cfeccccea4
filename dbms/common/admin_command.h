#ifndef ADMIN_COMMAND_H
#define ADMIN_COMMAND_H

/* Runs the process monitor's administration command for the monitor. */

/* Runs path with the arguments "-s" and tag, without a shell, and returns
   its exit code: the command's own, 128 plus the number of the signal that
   ended it, 127 when it could not be executed, -1 when it could not be run
   at all. Returns only once every process it started is gone. */
int run_admin_command(const char* path, const char* tag);

#endif
