// The commands that script dbalive: the exact text it prints, its exit
// status and a delay before its output.

#include <errno.h>
#include <unistd.h>

#include "simdb_file.h"
#include "simdb_text.h"
#include "simdbctl.h"

int simdbctl_dbalive_output(const simdb_instance& instance, const simdbctl_args&)
{
    // Read in full before the lock is taken: standard input may be slow.
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return simdbctl_fail(simdb_errno_text("standard input"));
        // Empty input is not refused: the empty text is written like any other, which differs from
        // removing the output.
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        // Checked after each chunk, so the text passes the limit by at most one buffer of 8192
        // bytes before the command gives up, with nothing written.
        if (text.size() > simdb_max_file_size)
            return simdbctl_usage("dbalive-output: more than " + std::to_string(simdb_max_file_size) +
                                  " bytes on standard input");
    }
    simdb_lock lock;
    std::string error;
    if (!lock.acquire(instance.folder(), error) || !simdb_write_file(instance.dbalive_output_path(), text, 0644, error))
        return simdbctl_fail(error);
    return 0;
}

int simdbctl_dbalive_output_remove(const simdb_instance& instance, const simdbctl_args&)
{
    simdb_lock lock;
    std::string error;
    if (!lock.acquire(instance.folder(), error) || !simdb_remove_file(instance.dbalive_output_path(), true, error))
        return simdbctl_fail(error);
    return 0;
}

int simdbctl_dbalive_exit(const simdb_instance& instance, const simdbctl_args& args)
{
    // -1 stands for "usual" and is stored as it is. It cannot be given as a number: "-1" parses
    // but is refused as below 0, while "0" and "255" are the outermost values accepted. The caller
    // must pass at least one argument, as args[0] is read unchecked.
    int32_t status = -1;
    if (args[0] != "usual" && (!simdb_parse_int32(args[0], status) || status < 0 || status > 255))
        return simdbctl_usage("dbalive-exit: STATUS must be a number from 0 to 255 or \"usual\", not '" + args[0] +
                              "'");
    return simdbctl_change_settings(instance, [status](simdb_settings& s) { s.dbalive_exit = status; });
}

int simdbctl_dbalive_delay(const simdb_instance& instance, const simdbctl_args& args)
{
    // No range is checked here; simdb_parse_seconds alone decides what is refused, and the
    // settings stay untouched then.
    double seconds = 0;
    if (!simdb_parse_seconds(args[0], seconds))
        return simdbctl_usage("dbalive-delay: SECONDS must be a number from 0 to 3600, not '" + args[0] + "'");
    return simdbctl_change_settings(instance, [seconds](simdb_settings& s) { s.dbalive_delay = seconds; });
}
