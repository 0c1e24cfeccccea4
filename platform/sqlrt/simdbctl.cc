/* simdbctl: creates and changes a simulated database instance, the folder
   that the embedded-SQL run time reads at every statement. */

#include "simdbctl.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "simdb_file.h"
#include "simdb_text.h"
#include "sqlrt.h"

// Ends without a newline because usage() appends the kind names and the line's end. The list thus
// comes from simdb_kind_names, and the KIND line has to stay last.
static const char usage_text[] =
    "usage: simdbctl [-d DIR] COMMAND [ARGUMENT...]\n"
    "DIR is the instance folder, by default $SIMDB_DIR. Commands:\n"
    "  create                  make a new instance in DIR (DIR is made when missing)\n"
    "  up                      start the instance; connections of an earlier start are lost\n"
    "  down [CODE]             stop it; a connect then gets CODE (negative, default -1034)\n"
    "  login USER              accept only USER with the password read from standard input\n"
    "  fail KIND CODE [N]      every statement of KIND gets CODE (0 clears); with N only the\n"
    "                          N-th one from now on, once\n"
    "  hang KIND SECONDS       every statement of KIND first blocks for SECONDS (0 clears, at most 3600)\n"
    "  stat NUMBER NAME VALUE  set the V$SYSSTAT row with statistic# NUMBER (added when missing)\n"
    "  stat-remove NUMBER      remove that row\n"
    "  bump NAME [DELTA]       add DELTA (default 1) to the value of the rows named NAME\n"
    "  dest INDEX STATUS TARGET DESTINATION ERROR\n"
    "                          set v$archive_dest row INDEX (from 1; one past the last appends);\n"
    "                          an empty column is NULL\n"
    "  dest-remove INDEX       remove that row\n"
    "  alert LINE...           append each LINE to DIR/alert.log\n"
    "  bg-start                start the stand-in background process\n"
    "  bg-stop                 stop it and wait until it is gone\n"
    "  dbalive-output          dbalive prints standard input, exactly, instead of the pid line\n"
    "  dbalive-output-remove   dbalive prints the pid line again\n"
    "  dbalive-exit STATUS     dbalive exits with STATUS (0 to 255, or \"usual\")\n"
    "  dbalive-delay SECONDS   dbalive waits SECONDS before its output (0 clears, at most 3600)\n"
    "  log                     print the statement log\n"
    "KIND is one of: ";

// Reports a well-formed command that could not be carried out. The status is returned so that a
// caller can report and leave in one statement; main hands it on as the exit status.
int simdbctl_fail(const std::string& message)
{
    fprintf(stderr, "simdbctl: %s\n", message.c_str());
    return 1;
}

// Status 2 marks a wrong call, such as a bad argument, so that a script can tell it from the 1 of
// simdbctl_fail.
int simdbctl_usage(const std::string& message)
{
    fprintf(stderr, "simdbctl: %s\n", message.c_str());
    return 2;
}

static bool has_newline(const std::string& s)
{
    return s.find_first_of("\n\r") != std::string::npos;
}

// Runs one load, change and save with the lock object alive throughout, so that changes made under
// the same lock cannot overwrite each other. The callback returns nothing and cannot refuse, so
// callers check their arguments first. It does not run when the lock or the load fails.
int simdbctl_change_settings(const simdb_instance& instance, const std::function<void(simdb_settings&)>& change)
{
    simdb_lock lock;
    simdb_settings settings;
    std::string error;
    if (!lock.acquire(instance.folder(), error) || !instance.load_settings(settings, error))
        return simdbctl_fail(error);
    change(settings);
    if (!instance.save_settings(settings, error))
        return simdbctl_fail(error);
    return 0;
}

static int command_up(const simdb_instance& instance, const simdbctl_args&)
{
    return simdbctl_change_settings(instance, [](simdb_settings& s) {
        // The counter grows only on the step from down to up. From startup 4, down and up give 5,
        // and a second up leaves it at 5.
        if (!s.up) {
            s.up = true;
            ++s.startup;
        }
    });
}

static int command_down(const simdb_instance& instance, const simdbctl_args& args)
{
    int32_t code = SQL_NOT_AVAILABLE;
    // The default stands only when no argument is given. Zero is refused like the positive
    // numbers.
    if (args.size() == 1 && (!simdb_parse_int32(args[0], code) || code >= 0))
        return simdbctl_usage("down: CODE must be a negative integer, not '" + args[0] + "'");
    return simdbctl_change_settings(instance, [code](simdb_settings& s) {
        s.up = false;
        s.down_code = code;
    });
}

static int command_fail(const simdb_instance& instance, const simdbctl_args& args)
{
    simdb_kind kind = SIMDB_CONNECT;
    int32_t code = 0;
    int32_t nth = 0;
    if (!simdb_kind_from_name(args[0], kind))
        return simdbctl_usage("unknown statement kind '" + args[0] + "'; one of: " + simdb_kind_names());
    if (!simdb_parse_int32(args[1], code))
        return simdbctl_usage("fail: CODE must be a 32-bit integer, not '" + args[1] + "'");
    if (args.size() == 3 && (!simdb_parse_int32(args[2], nth) || nth < 1))
        return simdbctl_usage("fail: N must be a count from 1, not '" + args[2] + "'");
    // The count starts now, under the lock that every statement takes.
    return simdbctl_change_settings(instance, [kind, code, nth](simdb_settings& s) {
        s.fail[kind] = code;
        // A count of 0 means every statement, as in a call without N. Clearing resets the count
        // too: "fail KIND 0 3" stores code 0 and count 0, so no old count waits for a later code.
        s.fail_nth[kind] = code != 0 ? nth : 0;
    });
}

static int command_hang(const simdb_instance& instance, const simdbctl_args& args)
{
    simdb_kind kind = SIMDB_CONNECT;
    double seconds = 0;
    if (!simdb_kind_from_name(args[0], kind))
        return simdbctl_usage("unknown statement kind '" + args[0] + "'; one of: " + simdb_kind_names());
    if (!simdb_parse_seconds(args[1], seconds))
        return simdbctl_usage("hang: SECONDS must be a number from 0 to 3600, not '" + args[1] + "'");
    return simdbctl_change_settings(instance, [kind, seconds](simdb_settings& s) { s.hang[kind] = seconds; });
}

static int command_login(const simdb_instance& instance, const simdbctl_args& args)
{
    const std::string& user = args[0];
    if (user.empty() || user.find_first_of("/@ \t\n\r") != std::string::npos)
        return simdbctl_usage("login: USER must be a non-empty name without '/', '@' or blanks");
    // The password comes from standard input so that it never shows in the
    // process list; it is kept only as a salted digest.
    std::string password;
    // Takes the input up to the first newline or its end. The bound is checked as the characters
    // arrive, so endless input without a newline stops at the 1025th.
    for (;;) {
        const int c = getchar();
        if (c == EOF || c == '\n')
            break;
        password += static_cast<char>(c);
        if (password.size() > 1024)
            return simdbctl_usage("login: the password is longer than 1024 characters");
    }
    // A line that ended in CR LF leaves its CR here, where it would become part of the password.
    // This comes before the empty check, so that a bare CR LF counts as no password.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty())
        return simdbctl_usage("login: give the password on standard input, e.g. printf '%s\\n' PASSWORD | "
                              "simdbctl login USER");
    if (password.find_first_of("/@") != std::string::npos)
        return simdbctl_usage("login: the password must not hold '/' or '@' (they separate the connect string)");
    simdb_login login;
    std::string error;
    const bool made = simdb_make_login(user, password, login, error);
    std::fill(password.begin(), password.end(), '\0');
    if (!made)
        return simdbctl_fail(error);
    simdb_lock lock;
    if (!lock.acquire(instance.folder(), error) || !instance.save_login(login, error))
        return simdbctl_fail(error);
    return 0;
}

// The load, change and save cycle for the V$SYSSTAT rows. Unlike the settings callback, the change
// can refuse after seeing the rows: a non-zero status is passed on and the save is skipped, so the
// stored rows stay as they were. The change has to print its own message, as none is added here.
template <typename Change>
static int change_sysstat(const simdb_instance& instance, Change change)
{
    simdb_lock lock;
    std::vector<simdb_sysstat_row> rows;
    std::string error;
    if (!lock.acquire(instance.folder(), error) || !instance.load_sysstat(rows, error))
        return simdbctl_fail(error);
    const int status = change(rows);
    if (status != 0)
        return status;
    if (!instance.save_sysstat(rows, error))
        return simdbctl_fail(error);
    return 0;
}

static int command_stat(const simdb_instance& instance, const simdbctl_args& args)
{
    simdb_sysstat_row row;
    if (!simdb_parse_int32(args[0], row.number))
        return simdbctl_usage("stat: NUMBER must be a 32-bit integer, not '" + args[0] + "'");
    row.name = args[1];
    if (has_newline(row.name))
        return simdbctl_usage("stat: NAME must be one line");
    if (!simdb_parse_double(args[2], row.value))
        return simdbctl_usage("stat: VALUE must be a finite number, not '" + args[2] + "'");
    return change_sysstat(instance, [&row](std::vector<simdb_sysstat_row>& rows) {
        // The number is the key. The first row that has it is replaced in place, name and value
        // together, so the order of the rows stays; a new number goes to the end.
        for (simdb_sysstat_row& r : rows) {
            if (r.number == row.number) {
                r = row;
                return 0;
            }
        }
        rows.push_back(row);
        return 0;
    });
}

static int command_stat_remove(const simdb_instance& instance, const simdbctl_args& args)
{
    int32_t number = 0;
    if (!simdb_parse_int32(args[0], number))
        return simdbctl_usage("stat-remove: NUMBER must be a 32-bit integer, not '" + args[0] + "'");
    return change_sysstat(instance, [number](std::vector<simdb_sysstat_row>& rows) {
        const size_t before = rows.size();
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [number](const simdb_sysstat_row& r) { return r.number == number; }),
                   rows.end());
        // An unchanged size means that no row had the number. The 1 from simdbctl_fail then keeps
        // change_sysstat from saving.
        return rows.size() == before ? simdbctl_fail("no V$SYSSTAT row with statistic# " + std::to_string(number))
                                     : 0;
    });
}

static int command_bump(const simdb_instance& instance, const simdbctl_args& args)
{
    double delta = 1;
    if (args.size() == 2 && !simdb_parse_double(args[1], delta))
        return simdbctl_usage("bump: DELTA must be a finite number, not '" + args[1] + "'");
    const std::string name = args[0];
    return change_sysstat(instance, [&name, delta](std::vector<simdb_sysstat_row>& rows) {
        bool found = false;
        // The loop goes on after a hit, since several rows may share a name: with DELTA 2, rows at
        // 5 and 7 become 7 and 9. A negative DELTA lowers the value.
        for (simdb_sysstat_row& r : rows) {
            if (r.name == name) {
                r.value += delta;
                found = true;
            }
        }
        return found ? 0 : simdbctl_fail("no V$SYSSTAT row named '" + name + "'");
    });
}

// The same cycle and contract as change_sysstat, for rows that are addressed by position instead
// of a key. An index can therefore be judged only inside the change, once the rows are loaded.
template <typename Change>
static int change_archdest(const simdb_instance& instance, Change change)
{
    simdb_lock lock;
    std::vector<simdb_archdest_row> rows;
    std::string error;
    if (!lock.acquire(instance.folder(), error) || !instance.load_archdest(rows, error))
        return simdbctl_fail(error);
    const int status = change(rows);
    if (status != 0)
        return status;
    if (!instance.save_archdest(rows, error))
        return simdbctl_fail(error);
    return 0;
}

// The lower bound keeps the callers' index - 1 from wrapping: as a size_t, 0 - 1 would be the
// largest value.
static bool parse_index(const std::string& text, int32_t& index)
{
    return simdb_parse_int32(text, index) && index >= 1;
}

static int command_dest(const simdb_instance& instance, const simdbctl_args& args)
{
    int32_t index = 0;
    if (!parse_index(args[0], index))
        return simdbctl_usage("dest: INDEX must be a number from 1, not '" + args[0] + "'");
    simdb_archdest_row row;
    row.status = args[1];
    row.target = args[2];
    row.destination = args[3];
    row.error = args[4];
    for (const std::string* s : {&row.status, &row.target, &row.destination, &row.error}) {
        if (has_newline(*s))
            return simdbctl_usage("dest: every column must be one line");
    }
    for (const std::string* s : {&row.status, &row.target, &row.error}) {
        if (s->find('|') != std::string::npos)
            return simdbctl_usage("dest: STATUS, TARGET and ERROR must not hold '|'");
    }
    return change_archdest(instance, [index, &row](std::vector<simdb_archdest_row>& rows) {
        const size_t i = static_cast<size_t>(index) - 1;
        // With two rows, INDEX 2 gives i = 1 and replaces the last row, INDEX 3 gives i = 2 and
        // appends, and INDEX 4 is refused, so no gap can arise.
        if (i > rows.size())
            return simdbctl_usage("dest: INDEX " + std::to_string(index) + " is beyond one past the last row (" +
                                  std::to_string(rows.size()) + ")");
        if (i == rows.size())
            rows.push_back(row);
        else
            rows[i] = row;
        return 0;
    });
}

static int command_dest_remove(const simdb_instance& instance, const simdbctl_args& args)
{
    int32_t index = 0;
    if (!parse_index(args[0], index))
        return simdbctl_usage("dest-remove: INDEX must be a number from 1, not '" + args[0] + "'");
    return change_archdest(instance, [index](std::vector<simdb_archdest_row>& rows) {
        const size_t i = static_cast<size_t>(index) - 1;
        if (i >= rows.size())
            return simdbctl_usage("dest-remove: no row " + std::to_string(index) + " (there are " +
                                  std::to_string(rows.size()) + ")");
        // The rows behind the removed one move up: after "dest-remove 1" the former row 2 is row
        // 1. To remove several by their present numbers, start from the highest.
        rows.erase(rows.begin() + static_cast<long>(i));
        return 0;
    });
}

static int command_alert(const simdb_instance& instance, const simdbctl_args& args)
{
    // The text is composed in full before the file is touched, so one bad LINE means that none is
    // written. An empty LINE gives an empty line.
    std::string text;
    for (const std::string& line : args) {
        if (has_newline(line))
            return simdbctl_usage("alert: each LINE must be one line");
        text += line + "\n";
    }
    simdb_lock lock;
    std::string error;
    if (!lock.acquire(instance.folder(), error) || !simdb_append_file(instance.alert_path(), text, error))
        return simdbctl_fail(error);
    return 0;
}

static int command_log(const simdb_instance& instance, const simdbctl_args&)
{
    std::string content, error;
    bool missing = false;
    // A log that does not exist yet is no error: the command prints nothing and succeeds. Other
    // read failures are reported.
    if (!simdb_read_file(instance.log_path(), content, error, &missing) && !missing)
        return simdbctl_fail(error);
    // The flush is part of the check: stdout is buffered, so a full disk may show only there,
    // after fwrite has reported success.
    if (fwrite(content.data(), 1, content.size(), stdout) != content.size() || fflush(stdout) != 0)
        return simdbctl_fail("standard output: write failed");
    return 0;
}

// One row of the command table. main compares the argument count with min_args and max_args before
// it calls run, so the functions read their required arguments without a check and test the size
// only for optional ones. Lowering min_args would let them read past the end.
struct command {
    const char* name;
    size_t min_args;
    size_t max_args;
    int (*run)(const simdb_instance&, const simdbctl_args&);
    const char* synopsis;
};

// create has no row, because main asks for an existing instance before it runs one of these. The
// limit of alert is the largest size_t, so its number of lines is in effect unbounded.
static const command commands[] = {
    {"up", 0, 0, command_up, "up"},
    {"down", 0, 1, command_down, "down [CODE]"},
    {"login", 1, 1, command_login, "login USER"},
    {"fail", 2, 3, command_fail, "fail KIND CODE [N]"},
    {"hang", 2, 2, command_hang, "hang KIND SECONDS"},
    {"stat", 3, 3, command_stat, "stat NUMBER NAME VALUE"},
    {"stat-remove", 1, 1, command_stat_remove, "stat-remove NUMBER"},
    {"bump", 1, 2, command_bump, "bump NAME [DELTA]"},
    {"dest", 5, 5, command_dest, "dest INDEX STATUS TARGET DESTINATION ERROR"},
    {"dest-remove", 1, 1, command_dest_remove, "dest-remove INDEX"},
    {"alert", 1, static_cast<size_t>(-1), command_alert, "alert LINE..."},
    {"bg-start", 0, 0, simdbctl_background_start, "bg-start"},
    {"bg-stop", 0, 0, simdbctl_background_stop, "bg-stop"},
    {"dbalive-output", 0, 0, simdbctl_dbalive_output, "dbalive-output"},
    {"dbalive-output-remove", 0, 0, simdbctl_dbalive_output_remove, "dbalive-output-remove"},
    {"dbalive-exit", 1, 1, simdbctl_dbalive_exit, "dbalive-exit STATUS"},
    {"dbalive-delay", 1, 1, simdbctl_dbalive_delay, "dbalive-delay SECONDS"},
    {"log", 0, 0, command_log, "log"},
};

// Requested help goes to standard output, where it can be piped; help after an error goes to
// standard error.
static int usage(int status)
{
    fprintf(status == 0 ? stdout : stderr, "%s%s\n", usage_text, simdb_kind_names().c_str());
    return status;
}

int main(int argc, char** argv)
{
    const char* dir = getenv("SIMDB_DIR");
    int option;
    opterr = 0;
    // The leading '+' makes GNU getopt stop at the first argument that is not an option. Without
    // it, the -1034 of "down -1034" would be taken for options.
    while ((option = getopt(argc, argv, "+d:h")) != -1) {
        switch (option) {
        case 'd':
            dir = optarg;
            break;
        case 'h':
            return usage(0);
        default:
            fprintf(stderr, "simdbctl: unknown option or missing argument: -%c\n", optopt);
            return usage(2);
        }
    }
    if (optind >= argc) {
        fprintf(stderr, "simdbctl: no command given\n");
        return usage(2);
    }
    const std::string name = argv[optind];
    const simdbctl_args args(argv + optind + 1, argv + argc);
    if (dir == nullptr || *dir == '\0')
        return simdbctl_usage("no instance folder: give -d DIR or set SIMDB_DIR");
    std::string error;
    if (name == "create") {
        if (!args.empty())
            return simdbctl_usage("create takes no arguments");
        return simdb_instance::create(dir, error) ? 0 : simdbctl_fail(error);
    }
    for (const command& c : commands) {
        if (name != c.name)
            continue;
        // The count is judged before the folder, so a wrong call gets status 2 even where no
        // instance exists.
        if (args.size() < c.min_args || args.size() > c.max_args)
            return simdbctl_usage(std::string("usage: simdbctl [-d DIR] ") + c.synopsis);
        const simdb_instance instance(dir);
        struct stat st;
        // The settings file is the sign of an instance. Without this check a mistyped folder would
        // reach the command itself.
        if (stat(instance.settings_path().c_str(), &st) != 0)
            return simdbctl_fail(std::string(dir) + ": not a simulated instance (make one with simdbctl create)");
        return c.run(instance, args);
    }
    fprintf(stderr, "simdbctl: unknown command '%s'\n", name.c_str());
    return usage(2);
}
