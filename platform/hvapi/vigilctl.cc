/* vigilctl: stand-in for the process monitor's administration command.
   Each run appends its arguments, quoted, as one line to
   $HVAPI_STATE_DIR/vigilctl.log and exits with the status that
   $HVAPI_STATE_DIR/vigilctl.status holds (0 when it does not exist). A
   failure of the stand-in itself is reported on standard error and exits
   with 125. With FD_LISTING set it first lists the descriptors it
   inherited. */

#include <string>

#include "fd_listing.h"
#include "hvapi.h"
#include "hvapi_state.h"

namespace {

const int own_failure = 125;

} // namespace

int main(int argc, char** argv)
{
    if (!list_open_descriptors("vigilctl"))
        return own_failure;
    std::string dir;
    if (hvsim::state_dir(&dir) != HVAPI_OK) {
        hvsim::report("vigilctl", "HVAPI_STATE_DIR is unset or does not name a folder");
        return own_failure;
    }
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += hvsim::quote(argv[i]);
    }
    if (hvsim::append_line(dir + "/vigilctl.log", line) != HVAPI_OK)
        return own_failure;

    const std::string status_path = dir + "/vigilctl.status";
    int status = 0;
    if (hvsim::read_code_file(status_path, &status) != HVAPI_OK)
        return own_failure;
    if (status < 0 || status > 255) {
        hvsim::report("vigilctl", status_path + ": the status must be from 0 to 255");
        return own_failure;
    }
    return status;
}
