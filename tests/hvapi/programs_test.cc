// The stand-in administration command vigilctl and the control command
// hvsim, run as real programs.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim_state.h"

namespace {

// Runs the command with an argument list and reads its record back from the state folder. A
// nonzero status comes back in the result and does not by itself fail the test.
class vigilctl_test : public sim_test {
protected:
    program_result vigilctl(const std::vector<std::string>& args) { return run_program(VIGILCTL_PATH, args); }
    std::string log() const { return read_file(state.file("vigilctl.log")); }
};

// run() hands back status, output and error text for the test to judge, where the inherited
// hvsim() fails the test on any nonzero status. A command that is expected to be refused therefore
// has to go through run().
class hvsim_test : public sim_test {
protected:
    program_result run(const std::vector<std::string>& args) { return run_program(HVSIM_PATH, args); }
};

} // namespace

TEST_F(vigilctl_test, records_each_argument_exactly)
{
    EXPECT_EQ(vigilctl({"-s", "QELNnudb.rdbmon.monitor.ora-rs"}).status, 0);
    // A shell would split, expand or unquote these arguments, so the record matches only if they
    // reach the program untouched.
    EXPECT_EQ(vigilctl({"-s", "tag with  blanks", "$(touch x); `id` 'q' \"dq\" \\ *"}).status, 0);
    EXPECT_EQ(vigilctl({"-s", "", "line\nbreak\ttab"}).status, 0);
    EXPECT_EQ(vigilctl({}).status, 0);
    // Each run is one line of double-quoted arguments parted by a blank. Quotes and backslashes
    // gain a backslash, and a newline or tab is written as an escape, so a run never spreads over
    // two lines. An empty argument shows as a pair of quotes, a run without arguments as an empty
    // line.
    EXPECT_EQ(log(),
              "\"-s\" \"QELNnudb.rdbmon.monitor.ora-rs\"\n"
              "\"-s\" \"tag with  blanks\" \"$(touch x); `id` 'q' \\\"dq\\\" \\\\ *\"\n"
              "\"-s\" \"\" \"line\\nbreak\\ttab\"\n"
              "\n");
    EXPECT_FALSE(file_exists(state.file("x")));
}

TEST_F(vigilctl_test, exits_with_the_status_set_in_the_folder)
{
    struct {
        const char* content; // null: no status file
        int status;
    } cases[] = {
        {nullptr, 0}, {"0\n", 0}, {"3\n", 3}, {"255", 255}, {"256\n", 125}, {"-1\n", 125}, {"three\n", 125},
    };
    for (const auto& c : cases) {
        // The result of unlink is ignored because the first case runs before any status file has
        // been written.
        if (c.content == nullptr)
            unlink(state.file("vigilctl.status").c_str());
        else
            write_file(state.file("vigilctl.status"), c.content);
        const program_result r = vigilctl({"-s", "t"});
        EXPECT_EQ(r.status, c.status) << (c.content ? c.content : "(none)");
        // Status 125 reports content that is no number from 0 to 255, and here only that comes
        // with error text: 255 passes even without a newline, 256 and -1 do not.
        EXPECT_EQ(r.err.empty(), c.status != 125) << r.err;
    }
    // The last case left "three" in the status file, which gives 125, so a 9 can only come from
    // this command.
    hvsim({"vigilctl-exit", "9"});
    EXPECT_EQ(vigilctl({"-s", "t"}).status, 9);
    // Every run is recorded, whatever its status.
    const std::string recorded = log();
    // Seven runs in the loop and one after hvsim make 8 lines, including the three that ended with
    // 125.
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 8);
}

TEST_F(vigilctl_test, without_a_state_folder_it_fails_clearly)
{
    unsetenv("HVAPI_STATE_DIR");
    program_result r = vigilctl({"-s", "t"});
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(r.err, "vigilctl: HVAPI_STATE_DIR is unset or does not name a folder\n");
    // A variable naming a folder that does not exist is refused like an unset one.
    setenv("HVAPI_STATE_DIR", state.file("missing").c_str(), 1);
    EXPECT_EQ(vigilctl({"-s", "t"}).status, 125);
}

TEST_F(hvsim_test, bad_arguments_fail_with_a_message)
{
    hvsim({"create", "rs", "rg"});
    // Status 2 marks a command line that is wrong in itself, status 1 a well-formed command that
    // the stored state refuses, such as a duplicate create. The message need only be the start of
    // the error text.
    struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{}, 2, "hvsim: no command\n"},
        {{"frobnicate"}, 2, "hvsim: unknown command frobnicate\n"},
        {{"create", "rs"}, 2, "hvsim: create: expected RESOURCE GROUP\n"},
        {{"create", "a/b", "rg"}, 2, "hvsim: resource and group names"},
        {{"create", "rs", ".."}, 2, "hvsim: resource and group names"},
        {{"create", "rs", "rg"}, 1, "hvsim: resource rs of group rg exists already\n"},
        {{"set", "rs", "rg", "extension", "P", "integer"}, 2, "hvsim: set extension: expected NAME TYPE VALUE\n"},
        {{"set", "rs", "rg", "extension", "P", "float", "1.5"}, 2, "hvsim: set: unknown type of P"},
        {{"set", "rs", "rg", "extension", "P", "integer", "1.5"}, 2, "hvsim: set: integer value of P"},
        {{"set", "rs", "rg", "extension", "P", "boolean", "true"}, 2, "hvsim: set: boolean value of P"},
        {{"set", "rs", "rg", "extension", "P Q", "integer", "1"}, 2, "hvsim: set: a property name"},
        {{"set", "rs", "rg", "extension", "P", "string", "a\nb"}, 2, "hvsim: set: a value holds no newline\n"},
        {{"set", "rs", "rg", "standard", "Retry_count", "x"}, 2, "hvsim: set: integer value of Retry_count"},
        {{"set", "rs", "rg", "system", "P", "1"}, 2, "hvsim: set: the kind is"},
        {{"set", "nors", "rg", "standard", "Retry_count", "1"}, 1,
         "hvsim: resource nors of group rg: no such resource\n"},
        {{"set", "rs", "norg", "standard", "Retry_count", "1"}, 1,
         "hvsim: resource rs of group norg: no such resource group\n"},
        {{"unset", "rs", "rg", "standard", "Retry_count"}, 1, "hvsim: no standard property Retry_count\n"},
        {{"unset", "rs", "rg", "ext", "P"}, 2, "hvsim: unset: the kind is"},
        {{"inject", "open"}, 2, "hvsim: inject: expected one decimal CODE\n"},
        {{"inject", "open", "x"}, 2, "hvsim: inject: expected one decimal CODE\n"},
        {{"inject", "close", "1"}, 2, "hvsim: inject: expected open|setstatus|control|get-once CODE"},
        {{"inject", "get", "P"}, 2, "hvsim: inject: expected one decimal CODE\n"},
        {{"clear", "get"}, 2, "hvsim: clear: expected"},
        {{"clear", "open", "1"}, 2, "hvsim: clear: expected"},
        {{"vigilctl-exit", "256"}, 2, "hvsim: vigilctl-exit: expected one STATUS from 0 to 255\n"},
        {{"events", "x"}, 2, "hvsim: events: no arguments expected\n"},
    };
    // No refused command may alter the resource, so its file is compared with this copy after all
    // the cases.
    const std::string before = read_file(resource_path("rs", "rg"));
    for (const auto& c : cases) {
        const program_result r = run(c.args);
        std::string joined;
        for (const std::string& a : c.args)
            joined += " " + a;
        EXPECT_EQ(r.status, c.status) << joined;
        EXPECT_EQ(r.err.find(c.message), 0u) << joined << ": " << r.err;
        EXPECT_EQ(r.out, "") << joined;
    }
    EXPECT_EQ(read_file(resource_path("rs", "rg")), before);
    EXPECT_FALSE(file_exists(state.file("faults/open")));

    unsetenv("HVAPI_STATE_DIR");
    const program_result r = run({"events"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hvsim: HVAPI_STATE_DIR is unset or does not name a folder\n");
}

TEST_F(hvsim_test, edits_keep_other_lines_and_refuse_a_malformed_file)
{
    hvsim({"create", "rs", "rg"});
    const std::string path = resource_path("rs", "rg");
    write_file(path, "# kept\nextension A string a\n");
    // B is new and goes to the end. A is then replaced on its own line, type included, while the
    // standard A becomes a separate property, since the kind is part of what identifies it.
    hvsim({"set", "rs", "rg", "extension", "B", "integer", "2"});
    hvsim({"set", "rs", "rg", "extension", "A", "boolean", "TRUE"});
    hvsim({"set", "rs", "rg", "standard", "A", "1"});
    EXPECT_EQ(read_file(path), "# kept\nextension A boolean TRUE\nextension B integer 2\nstandard A integer 1\n");
    hvsim({"unset", "rs", "rg", "extension", "A"});
    EXPECT_EQ(read_file(path), "# kept\nextension B integer 2\nstandard A integer 1\n");

    append_file(path, "garbage\n");
    const program_result r = run({"set", "rs", "rg", "extension", "C", "integer", "3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hvapi: " + path + ": line 4: unknown kind (expected \"extension\" or \"standard\")\n"
                     "hvsim: the property file was left unchanged\n");
    // C is absent as well: one malformed line stops the whole edit.
    EXPECT_EQ(read_file(path), "# kept\nextension B integer 2\nstandard A integer 1\ngarbage\n");
}

TEST_F(hvsim_test, events_prints_the_log)
{
    hvsim({"create", "rs", "rg"});
    EXPECT_EQ(run({"events"}).out, "");
    write_file(state.file("events.log"), "one\ntwo\n");
    const program_result r = run({"events"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "one\ntwo\n");
}
