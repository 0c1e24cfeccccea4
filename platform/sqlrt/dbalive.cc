/* Prints the process id of the simulated instance's background process on
   its first line while that process runs, and nothing otherwise. The
   instance is the folder named by SIMDB_DIR. With FD_LISTING set it first
   lists the descriptors it inherited. */

#include <stdio.h>

#include <string>

#include "fd_listing.h"
#include "simdb_background.h"
#include "simdb_instance.h"

int main()
{
    if (!list_open_descriptors("dbalive"))
        return 1;
    simdb_instance instance("");
    std::string error;
    if (!simdb_instance::from_environment(instance, error)) {
        fprintf(stderr, "dbalive: %s\n", error.c_str());
        return 1;
    }
    pid_t pid = 0;
    bool present = false;
    if (!simdb_read_background_pid(instance, pid, present, error)) {
        fprintf(stderr, "dbalive: %s\n", error.c_str());
        return 1;
    }
    if (!present || !simdb_process_running(pid))
        return 1;
    printf("%d\n", static_cast<int>(pid));
    return fflush(stdout) == 0 ? 0 : 1;
}
