/*
 * Loads small action files through load_file and checks the status, the entries that reach the
 * table and the exact text sent to each outlet. Status 0 means loaded, 1 that the file could not
 * be read, 2 a syntax error and 3 errors in attributes or too many entries; entries may be present
 * after 2 and 3. Reports go to the trace, to stderr if print_to_stderr is set and to the system
 * log, whose messages show up in the trace as logged() lines. The tests compare whole texts, so a
 * change of wording or order in the reports breaks them.
 */
#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "captured_fd.h"
#include "load_test_fixture.h"
#include "regcmp.h"

TEST_F(load_test, null_path_writes_one_trace_line_only)
{
    table.log_to_syslog = 1;
    table.print_to_stderr = 1;
    captured_fd err;
    // Both outlets are on, yet this report stays in the trace: neither stderr nor a logged() line
    // shows it.
    EXPECT_EQ(table.load_file(nullptr, TRUE), 1);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(trace_text(), "action_table::load_file Input file not specified\n");
    EXPECT_TRUE(table.error_entries.empty());
}

TEST_F(load_test, unreadable_file_is_reported_to_the_outlets_that_are_on)
{
    const std::string path = dir.file("missing");
    // The trace has the plain line in each case. log_to_syslog adds the logged() copy after it,
    // and print_to_stderr affects only the captured text.
    struct {
        int log_to_syslog;
        int print_to_stderr;
        std::string trace;
        std::string err;
    } cases[] = {
        {0, 0, "Error reading file " + path + "\n", ""},
        {1, 0, "Error reading file " + path + "\n" + logged("Error reading file " + path), ""},
        {0, 1, "Error reading file " + path + "\n", "Error reading file " + path + "\n"},
        {1, 1, "Error reading file " + path + "\n" + logged("Error reading file " + path),
         "Error reading file " + path + "\n"},
    };
    for (const auto& c : cases) {
        action_table& t = new_table();
        t.log_to_syslog = c.log_to_syslog;
        t.print_to_stderr = c.print_to_stderr;
        // All cases share one trace file, so it is emptied before each load to keep the reports of
        // earlier cases out of the comparison.
        write_file(dir.file("trace"), "");
        captured_fd err;
        EXPECT_EQ(t.load_file(path.c_str(), FALSE), 1);
        EXPECT_EQ(trace_text(), c.trace);
        EXPECT_EQ(err.text(), c.err);
        EXPECT_TRUE(t.error_entries.empty() && t.log_entries.empty());
    }
}

TEST_F(load_test, parsed_file_is_traced_at_level_two_only)
{
    const std::string path = action_file("{ ERROR = 600; ACTION = RESTART }\n");
    table.log_to_syslog = 1;
    table.print_to_stderr = 1;
    captured_fd err;
    // At level 1 a successful load leaves no line; the same load at level 2 leaves exactly one,
    // and neither outlet gets it although both are on.
    trace::trace_level = 1;
    EXPECT_EQ(table.load_file(path.c_str(), TRUE), 0);
    EXPECT_EQ(trace_text(), "");
    trace::trace_level = 2;
    // Called without the second argument, load_file treats the file as a default one, so the entry
    // added here has custom unset.
    EXPECT_EQ(table.load_file(path.c_str()), 0);
    EXPECT_EQ(trace_text(), "File parsed successfully: " + path + "\n");
    EXPECT_EQ(err.text(), "");
    // The second load appends to the first: one entry from each, in the order of the calls.
    ASSERT_EQ(table.error_entries.size(), 2u);
    EXPECT_TRUE(table.error_entries[0]->custom);
    EXPECT_FALSE(table.error_entries[1]->custom);
}

TEST_F(load_test, function_entry_lines_at_level_five)
{
    const std::string path = action_file("{ ERROR = 600 }\n");
    trace::trace_level = 5;
    EXPECT_EQ(table.load_file(path.c_str(), FALSE), 0);
    const std::string text = trace_text();
    const std::string entering = "+++ Entering:  source: ";
    const size_t first = text.find(entering);
    ASSERT_EQ(first, 0u) << text;
    EXPECT_NE(text.find("action_table.cc line: "), std::string::npos) << text;
    // The search starts one character past the first hit, so it can only find a second
    // function-entry line.
    EXPECT_NE(text.find(entering, first + 1), std::string::npos) << "add_entries writes its own: " << text;
}

TEST_F(load_test, syntax_error_inside_an_entry_reports_line_and_token)
{
    const std::string path = action_file("{ ERROR = 600; ACTION = RESTART }\n{ ERROR = 601\n  ACTION RESTART }");
    table.log_to_syslog = 1;
    table.print_to_stderr = 1;
    captured_fd err;
    EXPECT_EQ(table.load_file(path.c_str(), FALSE), 2);
    EXPECT_EQ(err.text(), "Syntax error in file " + path +
                              "\n"
                              "Number of errors found: 1\n"
                              "Error on line 3: syntax error\n"
                              "Error detected while parsing ->   ACTION RESTART }\n"
                              "at or near: RESTART }\n"
                              "Errors detected in " +
                              path + ". Entries with error and subsequent entries may get ignored.\n");
    EXPECT_EQ(trace_text(), "Syntax error in file " + path + "\n" + logged("Syntax error in file " + path) +
                                "Number of errors found: 1\n" + logged("Number of errors found: 1") +
                                logged("Error on line 3: syntax error") + "Error on line 3: syntax error\n" +
                                "Error detected while parsing ->   ACTION RESTART }\n\n" +
                                logged("Error detected while parsing ->   ACTION RESTART }") +
                                "at or near: RESTART }\n" + logged("at or near: RESTART }") +
                                logged("Errors detected in " + path +
                                       ". Entries with error and subsequent entries may get ignored."));
    // The whole list is never reported: no entry is delivered.
    EXPECT_TRUE(table.error_entries.empty());
}

TEST_F(load_test, syntax_error_after_the_entries_keeps_them)
{
    // Here the error comes after two complete entries. Unlike an error inside an entry, it leaves
    // both of them in the table, though the status is 2 as well.
    const std::string path = action_file("{ ERROR = 600 }\n{ ERROR = 601 }\nstray\n");
    captured_fd err;
    EXPECT_EQ(table.load_file(path.c_str(), TRUE), 2);
    EXPECT_EQ(err.text(), "");
    ASSERT_EQ(table.error_entries.size(), 2u);
    EXPECT_EQ(table.error_entries[1]->error_number, 601);
}

TEST_F(load_test, attribute_errors_give_status_three_and_keep_the_sound_entries)
{
    // Each error is found at the ";" after the value.
    const std::string after_first = "; }\n{ ERROR = 601; NEW_STATE = UP; CONNECTION_STATE = 7; }\n{ ERROR = 602; }\n";
    // after_first doubles as the expected report text: the first error is found at its leading
    // ";", so "at or near" shows the rest of the file from there.
    const std::string path = action_file("{ ERROR = 600; ACTION = REBOOT" + after_first);
    table.print_to_stderr = 1;
    captured_fd err;
    // Three errors in two entries: REBOOT in the first, UP and 7 in the second. Parsing goes on
    // after each, so all three are reported and entry 602 is still loaded.
    EXPECT_EQ(table.load_file(path.c_str(), TRUE), 3);
    // Only the first "at or near" text is cut, to 49 characters. The other two are 43 and 17
    // characters long and appear whole; their own final line break and that of the report make the
    // empty line.
    EXPECT_EQ(err.text(), "Error in processing file " + path +
                              "\n"
                              "Number of errors found: 3\n"
                              "Error on line 1: Invalid ACTION\n"
                              "at or near: " + after_first.substr(0, 49) + "\n"
                              "Error on line 2: Invalid NEW_STATE\n"
                              "at or near: ; CONNECTION_STATE = 7; }\n{ ERROR = 602; }\n\n"
                              "Error on line 2: Invalid CONNECTION_STATE\n"
                              "at or near: ; }\n{ ERROR = 602; }\n\n"
                              "Errors detected in " +
                              path + ". Entries with error and subsequent entries may get ignored.\n");
    // The entries with errors are skipped without a report of their own.
    const std::string trace = trace_text();
    EXPECT_EQ(trace.find("Ignoring"), std::string::npos) << trace;
    ASSERT_EQ(table.error_entries.size(), 1u);
    EXPECT_EQ(table.error_entries[0]->error_number, 602);
}

TEST_F(load_test, long_line_and_token_texts_are_cut)
{
    // Line 2 is 300 characters long; the token at which the parse fails, 60.
    const std::string prefix = "{ ERROR = 600; ";
    const std::string token(60, 'X');
    // The prefix has 15 characters, the token 60 and the blank 1, which leaves 224 for the filler
    // to reach 300.
    const std::string line = prefix + token + " " + std::string(300 - prefix.size() - token.size() - 1, 'Y');
    ASSERT_EQ(line.size(), 300u);
    const std::string path = action_file("# first line\n" + line + "\n}\n");
    table.log_to_syslog = 1;
    table.print_to_stderr = 1;
    captured_fd err;
    EXPECT_EQ(table.load_file(path.c_str(), FALSE), 2);

    const std::string trace = trace_text();
    // The limits differ by one between the outlets: the plain trace line keeps 256 characters of
    // the line and 50 of the token, while the system log and stderr keep 255 and 49.
    EXPECT_NE(trace.find("\nError detected while parsing -> " + line.substr(0, 256) + "\n\n"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find(logged("Error detected while parsing -> " + line.substr(0, 255))), std::string::npos);
    EXPECT_NE(trace.find("\nat or near: " + token.substr(0, 50) + "\n"), std::string::npos);
    EXPECT_NE(trace.find(logged("at or near: " + token.substr(0, 49))), std::string::npos);

    const std::string text = err.text();
    // The line break right after each cut text proves that nothing follows the 255th or the 49th
    // character.
    EXPECT_NE(text.find("\nError on line 2: syntax error\nError detected while parsing -> " + line.substr(0, 255) +
                        "\nat or near: " + token.substr(0, 49) + "\nErrors detected in "),
              std::string::npos)
        << text;
}

TEST_F(load_test, ignored_custom_entries_reach_the_system_log_only)
{
    // The first six entries must be refused and only the last one kept. The first five give one
    // report each, in file order; the sixth has an attribute error and is expected to show only in
    // the status.
    const std::string file = "{}\n"
                             "{ ACTION = RESTART }\n"
                             "{ ERROR = 600; ERROR_TYPE = INTERNAL_ERROR }\n"
                             "{ ERROR = * }\n"
                             "{ ERROR = \"(ab\"; ERROR_TYPE = SCAN_LOG }\n"
                             "{ ERROR = \"\"; ERROR_TYPE = SCAN_LOG }\n"
                             "{ ERROR = 600; MESSAGE = \"kept\" }\n";
    const std::string path = action_file(file);
    // The outlet settings are the reverse of what the reports do: they are logged although
    // log_to_syslog is 0, and stay off stderr although print_to_stderr is 1.
    table.log_to_syslog = 0;
    table.print_to_stderr = 1;
    captured_fd err;
    // The empty quoted ERROR is an attribute error, so the status is 3.
    EXPECT_EQ(table.load_file(path.c_str(), TRUE), 3);
    const std::string ignored[] = {
        "Ignoring {} in custom action file.",
        "Ignoring <ERROR=\"\"> in custom action file.",
        "Ignoring <ERROR_TYPE=INTERNAL_ERROR> in custom action file.",
        "Ignoring <ERROR=*> in custom action file.",
        "Ignoring invalid expression <(ab> in custom action file.",
    };
    std::string expected;
    for (const std::string& report : ignored)
        expected += report + "\n" + logged(report);
    const std::string trace = trace_text();
    // The five reports are searched for as one block, which also checks their order and that
    // nothing is written between them.
    EXPECT_NE(trace.find(expected), std::string::npos) << trace;
    EXPECT_EQ(err.text().find("Ignoring"), std::string::npos) << err.text();
    ASSERT_EQ(table.error_entries.size(), 1u);
    EXPECT_STREQ(table.error_entries[0]->message, "kept");
    EXPECT_TRUE(table.log_entries.empty());
}

TEST_F(load_test, default_files_keep_what_custom_files_refuse)
{
    // Of these six entries a default file keeps the second, third and fourth: no ERROR,
    // INTERNAL_ERROR and "*". The empty entry, the invalid pattern and the SCAN_LOG entry without
    // a pattern are dropped.
    const std::string path = action_file("{}\n"
                                         "{ ACTION = RESTART }\n"
                                         "{ ERROR = 101; ERROR_TYPE = INTERNAL_ERROR }\n"
                                         "{ ERROR = * }\n"
                                         "{ ERROR = \"(ab\"; ERROR_TYPE = SCAN_LOG }\n"
                                         "{ ERROR_TYPE = SCAN_LOG }\n");
    EXPECT_EQ(table.load_file(path.c_str(), FALSE), 0);
    // The dropped entries leave no trace line and do not change the status; the success line is
    // all there is.
    EXPECT_EQ(trace_text(), "File parsed successfully: " + path + "\n");
    ASSERT_EQ(table.error_entries.size(), 3u);
    // An entry without ERROR has empty strings, not null pointers, and the number 0.
    EXPECT_STREQ(table.error_entries[0]->error, "");
    EXPECT_STREQ(table.error_entries[0]->error_string, "");
    EXPECT_EQ(table.error_entries[0]->error_number, 0);
    EXPECT_EQ(table.error_entries[0]->action, RESTART);
    EXPECT_EQ(table.error_entries[1]->error_type, INTERNAL_ERROR);
    EXPECT_EQ(table.error_entries[1]->error_number, 101);
    EXPECT_STREQ(table.error_entries[2]->error, "*");
    EXPECT_EQ(table.error_entries[2]->error_number, 0);
    EXPECT_TRUE(table.log_entries.empty());
}

TEST_F(load_test, entries_take_their_fields_from_the_file)
{
    // States may be shortened in the file: ON is read as ONLINE and DI as DISCONNECT.
    const std::string path = action_file("{ ERROR_TYPE = TIMEOUT; ERROR = 2; CONNECTION_STATE = ON; ACTION = SWITCH;\n"
                                         "  NEW_STATE = DI; MESSAGE = \"Timed out\"; EXEC = \"/bin/true\" }\n"
                                         "{ ERROR = 600 }\n");
    EXPECT_EQ(table.load_file(path.c_str(), TRUE), 0);
    ASSERT_EQ(table.error_entries.size(), 2u);
    const action_entry& e = *table.error_entries[0];
    EXPECT_EQ(e.error_type, TIMEOUT_ERROR);
    EXPECT_STREQ(e.error, "2");
    EXPECT_STREQ(e.error_string, "2");
    // For an ordinary entry the two texts are equal but are separate strings, so each has to be
    // released on its own.
    EXPECT_NE(e.error, e.error_string);
    EXPECT_EQ(e.error_number, 2);
    EXPECT_EQ(e.connection_state, ONLINE);
    EXPECT_EQ(e.action, SWITCH);
    EXPECT_EQ(e.new_state, DISCONNECT);
    EXPECT_STREQ(e.message, "Timed out");
    EXPECT_STREQ(e.exec, "/bin/true");
    EXPECT_TRUE(e.custom);
    // An entry that names only ERROR shows the defaults: type DBMS_ERROR, both states DONT_CARE,
    // action NONE and empty texts.
    const action_entry& d = *table.error_entries[1];
    EXPECT_EQ(d.error_type, DBMS_ERROR);
    EXPECT_EQ(d.connection_state, DONT_CARE);
    EXPECT_EQ(d.new_state, DONT_CARE);
    EXPECT_EQ(d.action, NONE);
    EXPECT_STREQ(d.message, "");
    EXPECT_STREQ(d.exec, "");
}

TEST_F(load_test, error_numbers_follow_the_atol_rule)
{
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit: "  42abc" gives 42, "0x10" gives 0 and "ORA-00600" gives 0. A number too large for a
    // long ends up as LONG_MAX.
    const struct {
        const char* text;
        long number;
    } cases[] = {
        {"600", 600},         {"-1012", -1012}, {"ORA-00600", 0},          {"*", 0},
        {"\"  42abc\"", 42},  {"+7", 7},        {"\"60 61\"", 60},         {"0x10", 0},
        {"99999999999999999999", LONG_MAX},
    };
    std::string file;
    for (const auto& c : cases)
        file += std::string("{ ERROR = ") + c.text + " }\n";
    EXPECT_EQ(table.load_file(action_file(file).c_str(), FALSE), 0);
    // Must hold before the loop, which uses the same index for the entries and the cases.
    ASSERT_EQ(table.error_entries.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < table.error_entries.size(); i++)
        EXPECT_EQ(table.error_entries[i]->error_number, cases[i].number) << cases[i].text;
}

TEST_F(load_test, scan_log_entries_hold_their_compiled_pattern)
{
    const std::string path = action_file("{ ERROR_TYPE = SCAN_LOG; ERROR = \"ORA-0060[0-9]\"; ACTION = RESTART }\n"
                                         "{ ERROR_TYPE = SCAN_LOG; ERROR = 600 }\n"
                                         "{ ERROR = 600 }\n");
    EXPECT_EQ(table.load_file(path.c_str(), TRUE), 0);
    // SCAN_LOG entries go to log_entries and the others to error_entries, so one file can fill
    // both lists.
    ASSERT_EQ(table.log_entries.size(), 2u);
    ASSERT_EQ(table.error_entries.size(), 1u);
    const action_entry& e = *table.log_entries[0];
    EXPECT_EQ(e.error_type, LOG_SCAN_ERROR);
    EXPECT_STREQ(e.error_string, "ORA-0060[0-9]");
    EXPECT_EQ(e.error_number, 0);
    // For a SCAN_LOG entry, error holds the compiled program that regex() takes, while
    // error_string keeps the source text. The pattern may match anywhere in the line.
    EXPECT_NE(regex(e.error, "x ORA-00603 y"), nullptr);
    EXPECT_EQ(regex(e.error, "ORA-0060x"), nullptr);
    // A pattern that is a plain number still sets error_number, here 600; the first pattern starts
    // with letters and gives 0.
    EXPECT_EQ(table.log_entries[1]->error_number, 600);
}

TEST_F(load_test, custom_entries_come_before_default_entries)
{
    const std::string custom = action_file("{ ERROR = 1 }\n{ ERROR = 2 }\n", "custom");
    const std::string defaults = action_file("{ ERROR = 3 }\n{ ERROR = 4 }\n", "default");
    // The order comes from the calls alone, since each load appends. A caller that wants custom
    // entries first must load the custom file first.
    EXPECT_EQ(table.load_file(custom.c_str(), TRUE), 0);
    EXPECT_EQ(table.load_file(defaults.c_str(), FALSE), 0);
    ASSERT_EQ(table.error_entries.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(table.error_entries[i]->error_number, i + 1);
        EXPECT_EQ(table.error_entries[i]->custom, i < 2 ? TRUE : FALSE);
    }
}

TEST_F(load_test, loading_leaves_the_matches_alone)
{
    const std::string path = action_file("{ ERROR = 600 }\n");
    EXPECT_EQ(table.load_file(path.c_str(), FALSE), 0);
    EXPECT_EQ(table.match_error(DBMS_ERROR, 600, ONLINE), 1);
    // This load adds a second entry for error 600, which would match too. The result of the
    // earlier match_error must not change: next() gives the one entry found then, followed by
    // null.
    EXPECT_EQ(table.load_file(path.c_str(), FALSE), 0);
    EXPECT_EQ(table.current_list_id, table.error_list_id);
    ASSERT_NE(table.next(), nullptr);
    EXPECT_EQ(table.next(), nullptr);
}

TEST_F(load_test, a_file_of_1024_entries_loads_whole_and_1025_are_cut)
{
    std::string entries;
    for (int i = 0; i < 1024; i++)
        entries += "{ ERROR = " + std::to_string(i) + " }\n";
    const std::string full = action_file(entries, "full");
    const std::string over = action_file(entries + "{ ERROR = 1024 }\n", "over");
    table.print_to_stderr = 1;
    {
        // The block ends this capture before the one for the second table starts.
        captured_fd err;
        EXPECT_EQ(table.load_file(full.c_str(), FALSE), 0);
        EXPECT_EQ(err.text(), "");
    }
    EXPECT_EQ(table.error_entries.size(), 1024u);

    action_table& second = new_table();
    second.print_to_stderr = 1;
    captured_fd err;
    // In a file the limit is met while parsing, so the result is status 3 and a report with a line
    // number, not the message that add_entries gives for hand-made results.
    EXPECT_EQ(second.load_file(over.c_str(), FALSE), 3);
    EXPECT_EQ(err.text(), "Error in processing file " + over +
                              "\n"
                              "Number of errors found: 1\n"
                              "Error on line 1025: Number of entries in action file exceeds allowed maximum.\n"
                              "Error detected while parsing -> { ERROR = 1024 }\n\n"
                              "at or near: { ERROR = 1024 }\n\n"
                              "Errors detected in " +
                              over + ". Entries with error and subsequent entries may get ignored.\n");
    ASSERT_EQ(second.error_entries.size(), 1024u);
    EXPECT_EQ(second.error_entries[1023]->error_number, 1023);
}
