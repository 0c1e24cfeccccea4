/* Prints the process id of the simulated instance's background process on
   its first line while that process runs, and nothing otherwise. The
   instance is the folder named by SIMDB_DIR; its settings and its file
   dbalive.out may script another output, an exit status and a delay. With
   FD_LISTING set it first lists the descriptors it inherited. */

#include <stdio.h>

#include <string>

#include "fd_listing.h"
#include "simdb_background.h"
#include "simdb_file.h"
#include "simdb_instance.h"
#include "simdb_sleep.h"

static int failed(const std::string& error)
{
    fprintf(stderr, "dbalive: %s\n", error.c_str());
    return 1;
}

int main()
{
    if (!list_open_descriptors("dbalive"))
        return 1;
    simdb_instance instance("");
    simdb_settings settings;
    std::string error;
    if (!simdb_instance::from_environment(instance, error) || !instance.load_settings(settings, error))
        return failed(error);
    if (settings.dbalive_delay > 0)
        simdb_sleep(settings.dbalive_delay);

    std::string output;
    bool missing = false;
    int status = 0;
    if (simdb_read_file(instance.dbalive_output_path(), output, error, &missing)) {
        // The scripted text, exactly.
    } else if (missing) {
        pid_t pid = 0;
        bool present = false;
        if (!simdb_read_background_pid(instance, pid, present, error))
            return failed(error);
        if (present && simdb_process_running(pid))
            output = std::to_string(pid) + "\n";
        else
            status = 1;
    } else {
        return failed(error);
    }
    if (!output.empty() && (fwrite(output.data(), 1, output.size(), stdout) != output.size() || fflush(stdout) != 0))
        return 1;
    return settings.dbalive_exit >= 0 ? settings.dbalive_exit : status;
}
