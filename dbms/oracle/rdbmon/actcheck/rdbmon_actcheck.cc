/* rdbmon_actcheck: checks one action file, custom (-c) or default, reports
   its errors to the system log (-l, -d) or standard error (-e), prints its
   error entries (-p) and exits with the status of the load. */

#include <errno.h>
#include <libintl.h>
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "action_table.h"
#include "debug_logfile.h"
#include "syslog_wrapper.h"
#include "trace.h"
#include "utility.h"

namespace {

const char* const text_domain = "QELN_HV_RDBMON";
const char* const program_tag = "QELNnudb.rdbmon.action_file";

struct checker_options_t {
    char* resource_name;
    char* group_name;
    char* action_file;
    int custom;
    int print;
    int debug_given;
    int log_to_syslog;
    int print_to_stderr;
    int debug_level;
    int usage_error; // -1 no option seen, 0 fine, 1 usage error
};

checker_options_t checker_options;

// The table lives until the process ends.
action_table* table = nullptr;

void init_checker_options(checker_options_t* options)
{
    options->resource_name = nullptr;
    options->group_name = nullptr;
    options->action_file = nullptr;
    options->custom = 0;
    options->print = 0;
    options->debug_given = 0;
    options->log_to_syslog = 0;
    options->print_to_stderr = 0;
    options->debug_level = 0;
    options->usage_error = -1;
}

// The level as atoi reads it: a text that is no number gives 0; a number
// beyond the range of int gives the nearest limit.
int decimal_level(const char* text)
{
    const long value = strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

void parse_checker_options(int argc, char** argv, checker_options_t* options)
{
    init_checker_options(options);
    opterr = 0;
    // "+": the scan stops at the first operand instead of moving the
    // operands behind the options.
    int option;
    while ((option = getopt(argc, argv, "+R:G:T:f:d:lepc")) != -1) {
        if (options->usage_error == -1)
            options->usage_error = 0;
        switch (option) {
        case 'R':
            options->resource_name = optarg;
            break;
        case 'G':
            options->group_name = optarg;
            break;
        case 'f':
            options->action_file = optarg;
            break;
        case 'T':
            break;
        case 'c':
            options->custom = 1;
            break;
        case 'p':
            options->print = 1;
            break;
        case 'e':
            options->print_to_stderr = 1;
            break;
        case 'l':
            options->log_to_syslog = 1;
            break;
        case 'd':
            options->debug_given = 1;
            options->debug_level = decimal_level(optarg);
            options->log_to_syslog = 1;
            break;
        default:
            options->usage_error = 1;
            break;
        }
    }
}

void checker_debug_initialize(int level)
{
    utility::open_resource(checker_options.resource_name, checker_options.group_name);
    if (level < 0)
        utility::int_property_value("DEBUG_LEVEL", &level);
    trace::trace_level = level;

    const char* file = getenv("DEBUG_LOGFILE");
    if (file == nullptr || file[0] == '\0') {
        trace::open_trace_file("/dev/null");
        return;
    }
    // A name too long is refused like a trace file that cannot be opened:
    // the trace stays on standard error.
    (void)open_debug_logfile(file, checker_options.resource_name);
    read_debug_log_size();
}

void print_usage(const char* program)
{
    fprintf(stderr, "%s\n", gettext("Usage:"));
    fprintf(stderr, "\t %s -f file [-c] [-p] [-l] [-e] [-R resource] [-T type] [-G group] [-d level]\n", program);
    fprintf(stderr, "\t -f file  : %s\n", gettext("file to be checked"));
    fprintf(stderr, "\t -c : %s\n", gettext("custom file is specified"));
    fprintf(stderr, "\t -p : %s\n", gettext("print file contents"));
    fprintf(stderr, "\t -l : %s\n", gettext("Log errors in syslog"));
    fprintf(stderr, "\t -e : %s\n", gettext("Print errors to stderr"));
    fprintf(stderr, "\t -d level : %s\n", gettext("Debug level"));
    fflush(stderr);
}

checker_options_t* checker_initialize(int argc, char** argv)
{
    checker_options_t* options = &checker_options;
    parse_checker_options(argc, argv, options);
    const int level = options->debug_given ? options->debug_level : 2;
    log_initialize(options->resource_name != nullptr ? options->resource_name : "",
                   options->group_name != nullptr ? options->group_name : "", program_tag);
    checker_debug_initialize(level);
    if (options->action_file != nullptr && options->usage_error == 0)
        return options;
    print_usage(argc > 0 && argv[0] != nullptr ? argv[0] : "rdbmon_actcheck");
    exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    setlocale(LC_ALL, "");
    textdomain(text_domain);
    bindtextdomain(text_domain, RDBMON_CHECKER_LOCALEDIR);

    const checker_options_t* options = checker_initialize(argc, argv);

    table = new (std::nothrow) action_table;
    if (table == nullptr) {
        fprintf(stderr, "%s: %s\n", argv[0], strerror(ENOMEM));
        exit(1);
    }
    table->log_to_syslog = options->log_to_syslog ? 1 : 0;
    table->print_to_stderr = options->print_to_stderr ? 1 : 0;

    const int status = table->load_file(options->action_file, options->custom ? TRUE : FALSE);
    if (options->print)
        table->print_table();
    exit(status);
}
