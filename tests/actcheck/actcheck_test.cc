/*
 * Runs the checker as a separate program on action files written to a temporary folder and
 * compares its exit status, output, error output and trace with expected texts. The fixture's run
 * replaces the placeholders @F, @P and @D in arguments and environment values, and expected texts
 * go through the same replacement, so they do not depend on where the folder lies. Several tests
 * loop over a table of cases that share one folder, so a case has to rewrite or remove what an
 * earlier one left there. Traces are compared without their time stamps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "checker_run.h"
#include "temp_dir.h"

namespace {

// The first entry is sound. The second lacks the "=" after ACTION on the third line of the file,
// which is the line the report names. The checker ends with status 2 for it.
const std::string syntax_error_file = "{ ERROR = 600; ACTION = RESTART }\n{ ERROR = 601\n  ACTION RESTART }";
// Both entries are well formed, but REBOOT is not an accepted action. That gives status 3 instead
// of 2, and the second entry, 601, is still printed by -p.
const std::string content_error_file = "{ ERROR = 600; ACTION = REBOOT }\n{ ERROR = 601 }\n";
// Three entries, of which the printout below shows two: the SCAN_LOG entry does not appear there.
const std::string sound_file = "# restart on ORA-00600\n"
                               "{ ERROR_TYPE = DBMS_ERROR; ERROR = 600; CONNECTION_STATE = ON;\n"
                               "  ACTION = RESTART; NEW_STATE = CO; MESSAGE = \"internal error\" }\n"
                               "{ ERROR_TYPE = SCAN_LOG; ERROR = \"ORA-07445\"; ACTION = NONE }\n"
                               "{ ERROR_TYPE = TIMEOUT; ERROR = 2; ACTION = SWITCH; EXEC = \"/bin/true\" }\n";
// The printout shows keywords as numbers: RESTART is 2 and SWITCH is 1 under Action, DBMS_ERROR is
// 1 and TIMEOUT is 2 under Error_type. Settings that the entry leaves out print as 0 or as an
// empty message. @KIND is replaced by DEFAULT, or by CUSTOM for runs with -c.
const std::string sound_printout = "--------------------------------------------\n"
                                   "Error_type: 1\n"
                                   " Error: 600\n"
                                   " Error string: 600\n"
                                   "@KIND\n"
                                   " Action: 2\n"
                                   " Connect: 2\n"
                                   " New_state: 1\n"
                                   " Message: internal error\n"
                                   "--------------------------------------------\n"
                                   "Error_type: 2\n"
                                   " Error: 2\n"
                                   " Error string: 2\n"
                                   "@KIND\n"
                                   " Action: 1\n"
                                   " Connect: 0\n"
                                   " New_state: 0\n"
                                   " Message: \n";
const std::string usage = "Usage:\n"
                          "\t @P -f file [-c] [-p] [-l] [-e] [-R resource] [-T type] [-G group] [-d level]\n"
                          "\t -f file  : file to be checked\n"
                          "\t -c : custom file is specified\n"
                          "\t -p : print file contents\n"
                          "\t -l : Log errors in syslog\n"
                          "\t -e : Print errors to stderr\n"
                          "\t -d level : Debug level\n";
const std::string syntax_report = "Syntax error in file @F\n"
                                  "Number of errors found: 1\n"
                                  "Error on line 3: syntax error\n"
                                  "Error detected while parsing ->   ACTION RESTART }\n"
                                  "at or near: RESTART }\n"
                                  "Errors detected in @F. Entries with error and subsequent entries may get "
                                  "ignored.\n";
// The text after "at or near" runs from the closing brace of the bad entry to the end of the file.
// The blank line comes from the file's own last newline followed by that of the report.
const std::string content_report = "Error in processing file @F\n"
                                   "Number of errors found: 1\n"
                                   "Error on line 1: Invalid ACTION\n"
                                   "at or near: }\n{ ERROR = 601 }\n\n"
                                   "Errors detected in @F. Entries with error and subsequent entries may get "
                                   "ignored.\n";

std::string entries(int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += "{ ERROR = " + std::to_string(i) + " }\n";
    return text;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again and the loop ends. The searched text must not be empty, as that
    // would match at every position.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The lines of the text that begin with the prefix.
std::string lines_beginning(const std::string& text, const std::string& prefix)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The newline belongs to the line. A last line without one ends with the text, so the loop
        // always moves forward and stops.
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, prefix.size(), prefix) == 0)
            out += text.substr(at, end - at);
        at = end;
    }
    return out;
}

class checker_test : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so tests do not share this member, but
    // the cases within one test do.
    temp_dir dir;

    // Fills in the placeholders: @F the action file, @P the program, @D the folder.
    std::string expand(const std::string& text) const
    {
        // Paths put in by an inner replacement are searched again by the outer ones, so the
        // folder's path must not itself contain @P or @D.
        return replace_all(replace_all(replace_all(text, "@F", dir.file("actions")), "@P", ACTCHECK_PATH), "@D",
                           dir.path());
    }

    program_result run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
    {
        // The program's path goes first, as the name it is called by; the usage text repeats it in
        // place of @P.
        std::vector<std::string> full = {ACTCHECK_PATH};
        for (const std::string& a : args)
            full.push_back(expand(a));
        std::map<std::string, std::string> expanded;
        for (const auto& v : env)
            expanded[v.first] = expand(v.second);
        return run_checker(full, expanded);
    }

    std::string trace_text(const std::string& name = "trace") const
    {
        return strip_time_stamps(read_file(dir.file(name)));
    }
};

} // namespace

TEST_F(checker_test, statuses_and_what_the_checker_writes)
{
    // Differs from an empty string, which stands for an existing file without content: a missing
    // file gives status 1, an empty one status 0.
    const char* none = nullptr; // no action file at all
    const struct {
        const char* name;
        const char* file; // content of @F; null: @F does not exist
        std::vector<std::string> args;
        // 0 for a sound file, 1 for wrong usage or a file that cannot be read, 2 for a syntax
        // error, 3 for content errors.
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"no arguments", none, {}, 1, "", usage},
        {"options without -f", none, {"-c", "-p", "-e"}, 1, "", usage},
        {"-f without its path", none, {"-e", "-f"}, 1, "", usage},
        {"unknown option", sound_file.c_str(), {"-x", "-f", "@F"}, 1, "", usage},
        {"file as an operand", sound_file.c_str(), {"@F", "-f", "@F"}, 1, "", usage},
        {"options after an operand are not seen", sound_file.c_str(), {"-e", "@F", "-f", "@F"}, 1, "", usage},
        {"-- ends the options", sound_file.c_str(), {"-e", "--", "-f", "@F"}, 1, "", usage},
        {"unreadable file", none, {"-f", "@F"}, 1, "", ""},
        {"unreadable file with -e", none, {"-e", "-f", "@F"}, 1, "", "Error reading file @F\n"},
        {"sound default file", sound_file.c_str(), {"-e", "-f", "@F"}, 0, "", ""},
        {"sound custom file", sound_file.c_str(), {"-c", "-e", "-l", "-f", "@F"}, 0, "", ""},
        {"-T is accepted", sound_file.c_str(), {"-T", "any", "-e", "-f", "@F"}, 0, "", ""},
        {"repeated options: the last counts", sound_file.c_str(), {"-f", "/no/such/file", "-f", "@F"}, 0, "", ""},
        {"empty file", "", {"-p", "-e", "-f", "@F"}, 0, "", ""},
        {"syntax error", syntax_error_file.c_str(), {"-f", "@F"}, 2, "", ""},
        {"syntax error with -e", syntax_error_file.c_str(), {"-e", "-f", "@F"}, 2, "", syntax_report},
        {"syntax error in the first entry prints nothing", syntax_error_file.c_str(), {"-p", "-e", "-f", "@F"}, 2,
         "", syntax_report},
        {"content errors", content_error_file.c_str(), {"-c", "-f", "@F"}, 3, "", ""},
        {"content errors with -e", content_error_file.c_str(), {"-c", "-e", "-f", "@F"}, 3, "", content_report},
        {"content errors still print the sound entries", content_error_file.c_str(), {"-p", "-f", "@F"}, 3,
         "--------------------------------------------\nError_type: 1\n Error: 601\n Error string: 601\nDEFAULT\n"
         " Action: 0\n Connect: 0\n New_state: 0\n Message: \n",
         ""},
        {"ignored custom entries are no error", "{ ERROR = * }\n{}\n{ ERROR = 1 }\n", {"-c", "-e", "-p", "-f", "@F"},
         0,
         "--------------------------------------------\nError_type: 1\n Error: 1\n Error string: 1\nCUSTOM\n"
         " Action: 0\n Connect: 0\n New_state: 0\n Message: \n",
         ""},
        {"printout of a default file", sound_file.c_str(), {"-p", "-f", "@F"}, 0,
         replace_all(sound_printout, "@KIND", "DEFAULT"), ""},
        {"printout of a custom file", sound_file.c_str(), {"-p", "-c", "-f", "@F"}, 0,
         replace_all(sound_printout, "@KIND", "CUSTOM"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case is still in the folder, so a case without one has to
        // remove it. The result of unlink does not matter, as the first cases find nothing to
        // remove.
        if (c.file != nullptr)
            write_file(dir.file("actions"), c.file);
        else
            unlink(dir.file("actions").c_str());
        const program_result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, expand(c.out));
        EXPECT_EQ(r.err, expand(c.err));
    }
}

/* Only a regular file is read: a FIFO without a writer would block the
   open, a device like /dev/zero never ends. Each is a file that cannot be
   read; so is a pipe on standard input, which the monitor would refuse as
   well. A regular file given as /dev/stdin by a redirection is read. */
TEST_F(checker_test, only_a_regular_file_is_read)
{
    // Has to stop the test on failure: a missing FIFO could be reported as unreadable too, and the
    // case would pass without testing anything.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const char* path : {"@D/fifo", "/dev/zero", "/dev/null", "@D"}) {
        SCOPED_TRACE(path);
        const program_result r = run({"-e", "-f", path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, expand(std::string("Error reading file ") + path + "\n"));
    }

    write_file(dir.file("actions"), sound_file);
    // The piped text is a sound action file, so status 1 can only come from the kind of input. The
    // fixture's run is bypassed because the program needs a standard input here.
    const program_result piped = run_program(ACTCHECK_PATH, {"-e", "-f", "/dev/stdin"}, nullptr, sound_file, 10000);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "Error reading file /dev/stdin\n");
    // After -c and its script, the shell takes the next argument as $0, here the checker, and the
    // one after as $1, the action file. exec puts the checker in the shell's place, so the status
    // is the checker's own.
    const program_result redirected =
        run_program("/bin/sh", {"-c", "exec \"$0\" -e -p -f /dev/stdin < \"$1\"", ACTCHECK_PATH, dir.file("actions")},
                    nullptr, "", 10000);
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(redirected.out, replace_all(sound_printout, "@KIND", "DEFAULT"));
}

TEST_F(checker_test, a_file_may_hold_1024_entries)
{
    write_file(dir.file("actions"), entries(1024));
    program_result r = run({"-e", "-p", "-f", "@F"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    size_t printed = 0;
    // Each printed entry starts with one line of dashes. Five dashes and a newline match only at
    // the end of such a line, so an entry is counted once however long the line is.
    for (size_t at = r.out.find("-----\n"); at != std::string::npos; at = r.out.find("-----\n", at + 1))
        printed++;
    EXPECT_EQ(printed, 1024u);

    write_file(dir.file("actions"), entries(1025));
    r = run({"-e", "-f", "@F"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, expand("Error in processing file @F\n"
                            "Number of errors found: 1\n"
                            "Error on line 1025: Number of entries in action file exceeds allowed maximum.\n"
                            "Error detected while parsing -> { ERROR = 1024 }\n\n"
                            "at or near: { ERROR = 1024 }\n\n"
                            "Errors detected in @F. Entries with error and subsequent entries may get ignored.\n"));
}

TEST_F(checker_test, system_log_reports_reach_the_trace_copy)
{
    write_file(dir.file("actions"), syntax_error_file);
    // The group from -G and the resource from -R stand between the colons, in that order, whatever
    // order the options have.
    const std::string ident = "HV[QELNnudb.rdbmon.action_file]:grp:res: ";
    // The six lines of syntax_report, each with the prefix of its own.
    const std::string logged = ident + "Syntax error in file @F\n" + ident + "Number of errors found: 1\n" + ident +
                               "Error on line 3: syntax error\n" + ident +
                               "Error detected while parsing ->   ACTION RESTART }\n" + ident +
                               "at or near: RESTART }\n" + ident +
                               "Errors detected in @F. Entries with error and subsequent entries may get ignored.\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool logged;
    } cases[] = {
        {"-l", {"-l", "-R", "res", "-G", "grp", "-f", "@F"}, true},
        {"-d alone turns the system log on", {"-d", "1", "-R", "res", "-G", "grp", "-f", "@F"}, true},
        {"neither -l nor -d", {"-e", "-R", "res", "-G", "grp", "-f", "@F"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, lines written for an earlier case could be found in the trace of this one.
        unlink(dir.file("trace").c_str());
        const program_result r = run(c.args, {{"DEBUG_LOGFILE", "@D/trace"}});
        EXPECT_EQ(r.status, 2);
        const std::string trace = trace_text();
        // The report has to be in the trace in all three cases; only the prefixed copies depend on
        // the system log being on.
        EXPECT_NE(trace.find("Syntax error in file " + dir.file("actions") + "\n"), std::string::npos) << trace;
        EXPECT_EQ(lines_beginning(trace, ident), c.logged ? expand(logged) : "") << trace;
    }
}

TEST_F(checker_test, ignored_custom_entries_always_reach_the_system_log)
{
    // Both entries are ones that a custom file may not set. They are dropped with a message but
    // are no error: the status stays 0 and -e prints nothing.
    write_file(dir.file("actions"), "{ ERROR = * }\n{ ERROR_TYPE = INTERNAL_ERROR; ERROR = 101 }\n");
    const program_result r = run({"-c", "-e", "-f", "@F"}, {{"DEBUG_LOGFILE", "@D/trace"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Without -G and -R both names are empty, which leaves three colons in a row.
    const std::string ident = "HV[QELNnudb.rdbmon.action_file]::: ";
    // Neither -l nor -d is given, yet each message appears twice, first plain and then with the
    // prefix. Searching for the four lines as one block also checks their order.
    EXPECT_NE(trace_text().find("Ignoring <ERROR=*> in custom action file.\n" + ident +
                                "Ignoring <ERROR=*> in custom action file.\n"
                                "Ignoring <ERROR_TYPE=INTERNAL_ERROR> in custom action file.\n" +
                                ident + "Ignoring <ERROR_TYPE=INTERNAL_ERROR> in custom action file.\n"),
              std::string::npos)
        << trace_text();
}

TEST_F(checker_test, trace_level_and_trace_file)
{
    write_file(dir.file("actions"), sound_file);
    // Written at trace level 2, so its presence tells whether the level in force is at least 2.
    const std::string parsed = "File parsed successfully: " + dir.file("actions") + "\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string logfile; // DEBUG_LOGFILE
        std::string trace;   // the file that gets the trace
        bool traced;         // the level-2 line is in it
    } cases[] = {
        {"level 2 without -d", {"-f", "@F"}, "@D/t1", "t1", true},
        {"-d 1 hides level 2", {"-d", "1", "-f", "@F"}, "@D/t2", "t2", false},
        {"-d that is no number gives 0", {"-d", "abc", "-f", "@F"}, "@D/t3", "t3", false},
        {"a period takes the resource name", {"-R", "res", "-f", "@F"}, "@D/t4.", "t4.res", true},
        {"a period without -R", {"-f", "@F"}, "@D/t5.", "t5.", true},
        {"no period: the value is the name", {"-R", "res", "-f", "@F"}, "@D/t6", "t6", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const program_result r = run(c.args, {{"DEBUG_LOGFILE", c.logfile}, {"DEBUG_LOG_SIZE", "10"}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The file must exist even where the line is hidden. Otherwise a trace that went to
        // another name would pass as one that was suppressed.
        ASSERT_TRUE(file_exists(dir.file(c.trace)));
        // Compares two truth values, so a line that appears although it should be hidden fails
        // just as a missing one does.
        EXPECT_EQ(trace_text(c.trace).find(parsed) != std::string::npos, c.traced) << trace_text(c.trace);
    }
}

TEST_F(checker_test, without_DEBUG_LOGFILE_the_trace_is_discarded)
{
    write_file(dir.file("actions"), syntax_error_file);
    // An unset variable and an empty one have to behave alike. The syntax error and the high level
    // make sure there is something to trace, so empty error output shows that it was dropped.
    for (const std::map<std::string, std::string>& env :
         {std::map<std::string, std::string>{}, std::map<std::string, std::string>{{"DEBUG_LOGFILE", ""}}}) {
        const program_result r = run({"-d", "5", "-f", "@F"}, env);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(checker_test, a_trace_file_name_beyond_255_characters_is_refused)
{
    write_file(dir.file("actions"), syntax_error_file);
    // With the resource name the name would need 256 characters.
    const std::string resource = "res";
    std::string logfile = dir.path() + "/";
    // Brings the value to 253 characters including the period. With a folder part of 20
    // characters, 255 - 20 - 3 + 1 - 1 gives 232 x's, then the period, and "res" makes it 256. The
    // folder part must stay shorter than that, as the count is unsigned.
    logfile += std::string(255 - logfile.size() - resource.size() + 1 - 1, 'x') + ".";
    ASSERT_EQ(logfile.size() + resource.size(), 256u);
    const program_result r = run({"-R", resource, "-d", "1", "-f", "@F"}, {{"DEBUG_LOGFILE", logfile}});
    // The refused trace file does not change the result of the check: 2 is still the status of the
    // syntax error.
    EXPECT_EQ(r.status, 2);
    // The trace stays on standard error, as for a file that cannot be opened.
    EXPECT_NE(strip_time_stamps(r.err).find("HV[QELNnudb.rdbmon.action_file]::res: Syntax error in file "),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(file_exists(logfile + resource));
    // The name must not be cut to fit either, which would leave a file under its first 255
    // characters.
    EXPECT_FALSE(file_exists((logfile + resource).substr(0, 255)));

    // One character less fits.
    logfile.erase(logfile.size() - 2, 1);
    // The erased character is the x before the period, so the value still ends in a period and
    // still takes the resource name: 252 + 3 = 255.
    const program_result fits = run({"-R", resource, "-d", "1", "-f", "@F"}, {{"DEBUG_LOGFILE", logfile}});
    EXPECT_EQ(fits.status, 2);
    EXPECT_EQ(fits.err, "");
    EXPECT_NE(read_file(logfile + resource).find("Syntax error in file"), std::string::npos);
}

TEST_F(checker_test, a_negative_level_comes_from_the_resource)
{
    write_file(dir.file("actions"), sound_file);
    // mkdir creates one level at a time, so the parents come first. The path ends in groups, the
    // group and a file named after the resource, matching -G grp and -R res below.
    mkdir(dir.file("cluster").c_str(), 0700);
    mkdir(dir.file("cluster/groups").c_str(), 0700);
    mkdir(dir.file("cluster/groups/grp").c_str(), 0700);
    const std::string parsed = "File parsed successfully: " + dir.file("actions") + "\n";
    const struct {
        const char* name;
        const char* properties; // null: the framework is unreachable
        std::vector<std::string> args;
        // Only a property named DEBUG_LEVEL, of type integer and with the value 2, brings out the
        // level-2 line in these cases. The others leave the trace empty.
        bool traced;
    } cases[] = {
        {"DEBUG_LEVEL 2", "extension DEBUG_LEVEL integer 2\n", {"-R", "res", "-G", "grp", "-d", "-1", "-f", "@F"}, true},
        {"DEBUG_LEVEL 1", "extension DEBUG_LEVEL integer 1\n", {"-R", "res", "-G", "grp", "-d", "-1", "-f", "@F"}, false},
        {"not read for -d 0", "extension DEBUG_LEVEL integer 2\n", {"-R", "res", "-G", "grp", "-d", "0", "-f", "@F"},
         false},
        {"no such property", "extension OTHER integer 2\n", {"-R", "res", "-G", "grp", "-d", "-1", "-f", "@F"}, false},
        {"of another type", "extension DEBUG_LEVEL string 2\n", {"-R", "res", "-G", "grp", "-d", "-1", "-f", "@F"},
         false},
        {"unreachable framework", nullptr, {"-R", "res", "-G", "grp", "-d", "-1", "-f", "@F"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so HVAPI_STATE_DIR does not carry over. The unreachable case
        // depends on that, since the resource file of the case before it is still in the folder.
        std::map<std::string, std::string> env = {{"DEBUG_LOGFILE", "@D/trace"}};
        if (c.properties != nullptr) {
            write_file(dir.file("cluster/groups/grp/res"), c.properties);
            env["HVAPI_STATE_DIR"] = "@D/cluster";
        }
        unlink(dir.file("trace").c_str());
        const program_result r = run(c.args, env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The whole trace is compared, not searched: a sound file at level 2 gives this one line
        // and nothing else.
        EXPECT_EQ(trace_text(), c.traced ? parsed : "");
    }
}
