/*
 * Checks what db_config_read makes of an action file: the status, the entries, the error records
 * and the copy of the input text. A test writes its text into the fixture's temporary directory,
 * reads it through a read_file_result and examines the parser_results_t behind it. Positions in
 * error records are pointers into that result's own input text, so they hold only while the
 * read_file_result lives. An invalid value costs an entry only that value, while a syntax error
 * inside an entry discards the complete entries before it as well.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "parser_results.h"
#include "temp_dir.h"

namespace {

/* One db_config_read; releases the results and, as their owner, the texts
   of the delivered entries. */
class read_file_result {
public:
    // The path is used only during this call. Tests pass the c_str() of a temporary string, which
    // is gone once the declaration ends.
    explicit read_file_result(const char* path) { status = db_config_read(path, &results); }
    ~read_file_result()
    {
        // A failed read leaves no results, so there is nothing to release.
        if (results == nullptr)
            return;
        // The texts are reached through results, so they have to go before it. The loop also
        // passes the null pointers that stand for "{}" entries.
        for (int i = 0; i < results->entry_count; i++)
            free_parse_entry_texts(results->entries[i]);
        delete_parser_results(results);
    }
    // A copy would release the same results a second time in its destructor.
    read_file_result(const read_file_result&) = delete;
    read_file_result& operator=(const read_file_result&) = delete;

    // -1 tells "no results" apart from results with zero entries, so a count check fails cleanly
    // instead of following a null pointer.
    int entries() const { return results != nullptr ? results->entry_count : -1; }
    // No bounds check: i has to be below entries(), and results must not be null. The returned
    // pointer is itself null for an entry written as "{}".
    const parse_entry_t* entry(int i) const { return results->entries[i]; }
    int errors() const { return results != nullptr ? results->error_count : -1; }
    const parse_error_t& error(int i) const { return results->errors[i]; }
    /* The text of an error record up to the end of its line, or "(null)". */
    static std::string line_of(const char* text)
    {
        // strcspn stops at the terminator when there is no newline, so the last line of an input
        // works too. A null text becomes a printable string because std::string can't be built
        // from null.
        return text == nullptr ? "(null)" : std::string(text, strcspn(text, "\n"));
    }

    int status = -1;
    // A deliberately bad non-null pointer, set before the constructor body runs. If db_config_read
    // failed without storing null here, the checks for nullptr would notice; a null start value
    // would hide it.
    parser_results_t* results = reinterpret_cast<parser_results_t*>(1);
};

// GoogleTest builds a new fixture for each test, so files of one test are not seen by another.
class reader : public ::testing::Test {
protected:
    // Calls without a name within one test go to the same file, so two files that must exist side
    // by side need names of their own.
    std::string write(const std::string& content, const std::string& name = "actions")
    {
        std::string path = dir.file(name);
        write_file(path, content);
        return path;
    }
    temp_dir dir;
};

std::string repeat(const std::string& text, int count)
{
    std::string all;
    for (int i = 0; i < count; i++)
        all += text;
    return all;
}

TEST_F(reader, files_that_cannot_be_read_give_status_1_and_no_results)
{
    // A directory is the second case because on some systems it can be opened like a file and
    // fails only when it is read.
    for (const std::string& path : {dir.file("missing"), dir.path()}) {
        read_file_result read(path.c_str());
        EXPECT_EQ(read.status, CONFIG_READ_ERROR) << path;
        EXPECT_EQ(read.results, nullptr) << path;
    }
    read_file_result none(nullptr);
    EXPECT_EQ(none.status, CONFIG_READ_ERROR);
    EXPECT_EQ(none.results, nullptr);
    // Null for the place of the results must give the error status too, not a write through the
    // null pointer.
    EXPECT_EQ(db_config_read("x", nullptr), CONFIG_READ_ERROR);
}

TEST_F(reader, empty_file_and_comments_only)
{
    // The second text ends inside a comment without a newline, so the end of the input has to end
    // a comment as well.
    for (const char* content : {"", "# nothing\n  \n# at all"}) {
        read_file_result read(write(content).c_str());
        EXPECT_EQ(read.status, CONFIG_OK);
        ASSERT_NE(read.results, nullptr);
        EXPECT_EQ(read.results->entry_count, 0);
        // With nothing to hold, the arrays are null and not merely of length zero, so callers must
        // go by the counts.
        EXPECT_EQ(read.results->entries, nullptr);
        EXPECT_EQ(read.results->errors, nullptr);
        EXPECT_EQ(read.results->error_count, 0);
        // The input is kept as it was read, comments and blank lines included.
        EXPECT_STREQ(read.results->input, content);
    }
}

TEST_F(reader, entries_in_file_order_with_keywords_mapped_and_defaults)
{
    // The seven entries mix the accepted spellings: with and without semicolons, on one line or
    // two, quoted and bare texts, keywords in upper and lower case, and short forms such as DI and
    // CO.
    read_file_result read(write("{ error_type = TIMEOUT; error = 1; connection_state = ON; new_state = DI;\n"
                                "  action = SWITCH; message = \"timed out\"; exec = \"/bin/true -x\" }\n"
                                "{ message = only }\n"
                                "{}\n"
                                "{ error_type = scan_log error = \"ORA-0060[0-9]\" connection_state = co new_state = * "
                                "action = exec }\n"
                                "{ error_type = INTERNAL_ERROR error = * action = RESTART connection_state = DI }\n"
                                "{ error_type = DBMS_ERROR action = STOP new_state = ON error = 99999 }\n"
                                "{ action = NONE exec = \"\" }")
                              .c_str());
    ASSERT_EQ(read.status, CONFIG_OK);
    ASSERT_EQ(read.entries(), 7);
    // Null errors together with CONFIG_OK: the array exists only once something has been recorded.
    EXPECT_EQ(read.results->errors, nullptr);

    const parse_entry_t* e = read.entry(0);
    EXPECT_EQ(e->error_count, 0);
    EXPECT_EQ(e->error_type, TIMEOUT_ERROR);
    EXPECT_STREQ(e->error, "1");
    // The reader fills error from the file and leaves error_string null.
    EXPECT_EQ(e->error_string, nullptr);
    EXPECT_EQ(e->connection_state, ONLINE);
    EXPECT_EQ(e->new_state, DISCONNECT);
    EXPECT_EQ(e->action, SWITCH);
    EXPECT_STREQ(e->message, "timed out");
    EXPECT_STREQ(e->exec, "/bin/true -x");

    // Only a message was given, so the other fields show the defaults: DBMS_ERROR, DONT_CARE for
    // both states, NONE, and null for texts that were not assigned.
    e = read.entry(1);
    EXPECT_EQ(e->error_type, DBMS_ERROR);
    EXPECT_EQ(e->error, nullptr);
    EXPECT_EQ(e->connection_state, DONT_CARE);
    EXPECT_EQ(e->new_state, DONT_CARE);
    EXPECT_EQ(e->action, NONE);
    EXPECT_STREQ(e->message, "only");
    EXPECT_EQ(e->exec, nullptr);

    // An empty entry keeps its place as a null pointer and is counted, so later entries keep their
    // file position as index. Code that walks the entries has to expect null.
    EXPECT_EQ(read.entry(2), nullptr);

    e = read.entry(3);
    EXPECT_EQ(e->error_type, LOG_SCAN_ERROR);
    EXPECT_STREQ(e->error, "ORA-0060[0-9]");
    EXPECT_EQ(e->connection_state, CONNECT);
    // A bare * for a state becomes DONT_CARE, the same value as leaving the state out.
    EXPECT_EQ(e->new_state, DONT_CARE);
    EXPECT_EQ(e->action, EXEC);

    e = read.entry(4);
    EXPECT_EQ(e->error_type, INTERNAL_ERROR);
    // For ERROR the * is not mapped to anything: it stays the text "*".
    EXPECT_STREQ(e->error, "*");
    EXPECT_EQ(e->action, RESTART);
    EXPECT_EQ(e->connection_state, DISCONNECT);

    e = read.entry(5);
    EXPECT_EQ(e->action, STOP);
    EXPECT_EQ(e->new_state, ONLINE);
    // Numbers are kept as text as well, so 99999 is compared as a string.
    EXPECT_STREQ(e->error, "99999");

    e = read.entry(6);
    EXPECT_EQ(e->action, NONE);
    // An assigned empty text is an empty string, in contrast to the null of entry 1, where exec
    // was never assigned.
    EXPECT_STREQ(e->exec, "");
}

// One assignment that must be refused, and the exact message its error record must carry.
struct invalid_case {
    const char* assignment;
    const char* message;
};

TEST_F(reader, invalid_values_are_recorded_and_their_entries_kept)
{
    // Three kinds of mistake are covered: unknown words, keywords that belong to another field (CO
    // is a state, not an error type), and quoted keywords, which count as plain text. An empty
    // ERROR is refused with a message of its own.
    const invalid_case cases[] = {
        {"error_type = OTHER", "Invalid ERROR_TYPE"},
        {"error_type = CO", "Invalid ERROR_TYPE"},
        {"error_type = \"DBMS_ERROR\"", "Invalid ERROR_TYPE"},
        {"connection_state = 2", "Invalid CONNECTION_STATE"},
        {"connection_state = OTHER", "Invalid CONNECTION_STATE"},
        {"new_state = STOP", "Invalid NEW_STATE"},
        {"new_state = \"*\"", "Invalid NEW_STATE"},
        {"action = \"STOP\"", "Invalid ACTION"},
        {"action = DBMS_ERROR", "Invalid ACTION"},
        {"action = OTHER", "Invalid ACTION"},
        {"error = \"\"", "ERROR not specified"},
    };
    for (const invalid_case& c : cases) {
        const std::string content = std::string("{ error = 7\n  ") + c.assignment + "\n} # after";
        read_file_result read(write(content).c_str());
        EXPECT_EQ(read.status, CONFIG_CONTENT_ERROR) << c.assignment;
        ASSERT_EQ(read.errors(), 1) << c.assignment;
        EXPECT_STREQ(read.error(0).message, c.message);
        EXPECT_EQ(read.error(0).line, 3) << c.assignment;
        // Records of invalid values carry no line text; syntax errors and the entry limit do.
        EXPECT_EQ(read.error(0).line_text, nullptr);
        // Compared as pointers: the record refers to a place in results->input and holds no copy.
        EXPECT_EQ(read.error(0).token_text, read.results->input + content.find("} # after"));
        ASSERT_EQ(read.entries(), 1);
        EXPECT_EQ(read.entry(0)->error_count, 1);
        // A refused value leaves the field at its default, and the error = 7 before it doesn't
        // help or harm.
        EXPECT_EQ(read.entry(0)->error_type, DBMS_ERROR) << c.assignment;
        EXPECT_EQ(read.entry(0)->connection_state, DONT_CARE);
        EXPECT_EQ(read.entry(0)->new_state, DONT_CARE);
        EXPECT_EQ(read.entry(0)->action, NONE);
    }
}

TEST_F(reader, an_empty_error_text_is_kept_as_an_empty_string)
{
    read_file_result read(write("{ error = \"\"; }").c_str());
    EXPECT_EQ(read.status, CONFIG_CONTENT_ERROR);
    ASSERT_EQ(read.entries(), 1);
    EXPECT_STREQ(read.entry(0)->error, "");
    EXPECT_EQ(read.entry(0)->error_count, 1);
    // "{ error = " takes offsets 0 to 9 and the two quotes 10 and 11, which puts the semicolon at
    // 12.
    EXPECT_EQ(read.error(0).token_text, read.results->input + 12); /* at the ";" */
}

TEST_F(reader, repeated_assignments_keep_the_last_valid_value)
{
    // In the first entry each later value is valid and replaces the earlier one without an error.
    // In the second, bogus and 5 are refused, so STOP and ON stay and two errors are counted.
    read_file_result read(write("{ action = STOP action = RESTART message = a message = b error = 1 error = 2 }\n"
                                "{ action = STOP; action = bogus; connection_state = ON connection_state = 5 }")
                              .c_str());
    EXPECT_EQ(read.status, CONFIG_CONTENT_ERROR);
    ASSERT_EQ(read.entries(), 2);
    EXPECT_EQ(read.entry(0)->action, RESTART);
    EXPECT_STREQ(read.entry(0)->message, "b");
    EXPECT_STREQ(read.entry(0)->error, "2");
    EXPECT_EQ(read.entry(0)->error_count, 0);
    EXPECT_EQ(read.entry(1)->action, STOP);
    EXPECT_EQ(read.entry(1)->connection_state, ONLINE);
    EXPECT_EQ(read.entry(1)->error_count, 2);
    ASSERT_EQ(read.errors(), 2);
    EXPECT_STREQ(read.error(0).message, "Invalid ACTION");
    EXPECT_STREQ(read.error(1).message, "Invalid CONNECTION_STATE");
    EXPECT_EQ(read.line_of(read.error(1).token_text), "}");
}

TEST_F(reader, three_invalid_values_in_one_entry)
{
    read_file_result read(write("{ error_type = OTHER\n action = 1;\n new_state = x }").c_str());
    EXPECT_EQ(read.status, CONFIG_CONTENT_ERROR);
    ASSERT_EQ(read.entries(), 1);
    EXPECT_EQ(read.entry(0)->error_count, 3);
    ASSERT_EQ(read.errors(), 3);
    EXPECT_EQ(read.error(0).line, 2);
    EXPECT_EQ(read.line_of(read.error(0).token_text), "action = 1;");
    EXPECT_EQ(read.error(1).line, 2);
    EXPECT_EQ(read.line_of(read.error(1).token_text), ";");
    EXPECT_EQ(read.error(2).line, 3);
    EXPECT_EQ(read.line_of(read.error(2).token_text), "}");
}

TEST_F(reader, the_26th_error_is_dropped)
{
    std::string content;
    // Thirty entries with one bad action each, one per line, so the line of a record equals the
    // number of its entry.
    for (int i = 1; i <= 30; i++)
        content += "{ action = bad" + std::to_string(i) + "; }\n";
    read_file_result read(write(content).c_str());
    EXPECT_EQ(read.status, CONFIG_CONTENT_ERROR);
    ASSERT_EQ(read.errors(), PARSE_MAX_ERRORS);
    EXPECT_EQ(read.error(0).line, 1);
    EXPECT_EQ(read.error(24).line, 25);
    EXPECT_EQ(read.entries(), 30);
}

TEST_F(reader, a_syntax_error_inside_an_entry_leaves_no_entries)
{
    // The unknown word sits in the second entry. The complete first entry is lost with it, and the
    // fourth line is not read as an entry.
    const std::string content = "{ error = 1 }\n{ error = 2\n  bogus = 3 }\n{ error = 4 }\n";
    read_file_result read(write(content).c_str());
    EXPECT_EQ(read.status, CONFIG_SYNTAX_ERROR);
    EXPECT_EQ(read.entries(), 0);
    EXPECT_EQ(read.results->entries, nullptr);
    ASSERT_EQ(read.errors(), 1);
    EXPECT_STREQ(read.error(0).message, "syntax error");
    EXPECT_EQ(read.error(0).line, 3);
    // line_text points to the start of the line, indentation included, and token_text to the word
    // itself, two characters further on.
    EXPECT_EQ(read.error(0).line_text, read.results->input + content.find("  bogus"));
    EXPECT_EQ(read.error(0).token_text, read.results->input + content.find("bogus"));
    // The pointer is not cut off at the end of the token or line: it runs on to the end of the
    // input, which is why line_of is needed elsewhere.
    EXPECT_STREQ(read.error(0).token_text, "bogus = 3 }\n{ error = 4 }\n");
}

TEST_F(reader, a_syntax_error_after_complete_entries_keeps_them)
{
    // The stray word comes between entries, so the three before it survive, the null one for "{}"
    // included. The valid entry after it is not delivered.
    const std::string content = "{ error = 1 }\n{ action = bogus }\n{}\n  stray\n{ error = 4 }";
    read_file_result read(write(content).c_str());
    // Both kinds of error occurred; the syntax error decides the status.
    EXPECT_EQ(read.status, CONFIG_SYNTAX_ERROR);
    ASSERT_EQ(read.entries(), 3);
    EXPECT_STREQ(read.entry(0)->error, "1");
    EXPECT_EQ(read.entry(1)->error_count, 1);
    EXPECT_EQ(read.entry(2), nullptr);
    ASSERT_EQ(read.errors(), 2);
    EXPECT_STREQ(read.error(0).message, "Invalid ACTION");
    EXPECT_STREQ(read.error(1).message, "syntax error");
    EXPECT_EQ(read.error(1).line, 4);
    EXPECT_EQ(read.line_of(read.error(1).line_text), "  stray");
    EXPECT_EQ(read.line_of(read.error(1).token_text), "stray");
}

TEST_F(reader, the_end_of_the_input_inside_an_entry)
{
    read_file_result read(write("{ error = 1 }\n{ action = bogus").c_str());
    EXPECT_EQ(read.status, CONFIG_SYNTAX_ERROR);
    EXPECT_EQ(read.entries(), 0);
    ASSERT_EQ(read.errors(), 2);
    EXPECT_STREQ(read.error(0).message, "Invalid ACTION");
    // Nothing follows the bad value, so there is no token to point to and the record holds null.
    // The syntax error that comes next points to the empty end of the input instead.
    EXPECT_EQ(read.error(0).token_text, nullptr);
    EXPECT_STREQ(read.error(1).message, "syntax error");
    EXPECT_STREQ(read.error(1).token_text, "");
    EXPECT_EQ(read.line_of(read.error(1).line_text), "{ action = bogus");
}

TEST_F(reader, entry_limit)
{
    {
        // The inner scope releases these results before the second file is read.
        read_file_result read(write(repeat("{ error = 1 }\n", 1024)).c_str());
        EXPECT_EQ(read.status, CONFIG_OK);
        EXPECT_EQ(read.entries(), 1024);
    }
    // Six entries too many give a single error, not six. The first 1024 are kept, and entry 1023
    // still being "1" shows that none was replaced.
    read_file_result read(write(repeat("{ error = 1 }\n", 1024) + repeat("{ error = 2 }\n", 6)).c_str());
    EXPECT_EQ(read.status, CONFIG_CONTENT_ERROR);
    ASSERT_EQ(read.entries(), 1024);
    EXPECT_STREQ(read.entry(1023)->error, "1");
    ASSERT_EQ(read.errors(), 1);
    EXPECT_STREQ(read.error(0).message, "Number of entries in action file exceeds allowed maximum.");
    EXPECT_EQ(read.error(0).line, 1025);
    EXPECT_EQ(read.line_of(read.error(0).line_text), "{ error = 2 }");
    // The brace opens the line, so token and line start at the same character.
    EXPECT_EQ(read.error(0).token_text, read.error(0).line_text);
}

TEST_F(reader, files_larger_than_the_first_buffer_are_read_whole)
{
    const std::string tail = "{ error = END }";
    // Sizes one below, at and one above 16384 and 24576 catch mistakes of one byte where a buffer
    // is full, for instance a missing place for the terminator.
    for (size_t size : {16383u, 16384u, 16385u, 24575u, 24576u, 24577u, 100000u}) {
        // "#", the newline and the tail take 17 characters, so size 16383 needs 16366 times "x".
        // The entry comes last so that a lost end of the file also loses the entry.
        std::string content = "#" + std::string(size - tail.size() - 2, 'x') + "\n" + tail;
        ASSERT_EQ(content.size(), size);
        read_file_result read(write(content).c_str());
        EXPECT_EQ(read.status, CONFIG_OK) << size;
        ASSERT_EQ(read.entries(), 1) << size;
        EXPECT_STREQ(read.entry(0)->error, "END") << size;
        EXPECT_EQ(strlen(read.results->input), size);
    }
    // Here one single quoted text is longer than the sizes around the buffer limits, so it can't
    // be taken from a first piece alone.
    const std::string message(40000, 'm');
    read_file_result read(write("{ message = \"" + message + "\" }\n{ error = 2 }").c_str());
    EXPECT_EQ(read.status, CONFIG_OK);
    ASSERT_EQ(read.entries(), 2);
    EXPECT_EQ(read.entry(0)->message, message);
}

TEST_F(reader, a_nul_byte_ends_the_text)
{
    // The length has to be given: 13 characters, the NUL and 7 more make 21. Without it the string
    // would end at the NUL and never contain the broken part, which would be a syntax error if it
    // were read.
    read_file_result read(write(std::string("{ error = 1 }\0{ bogus", 21)).c_str());
    EXPECT_EQ(read.status, CONFIG_OK);
    EXPECT_EQ(read.entries(), 1);
}

TEST_F(reader, two_files_in_one_process)
{
    // These results stay alive while the next files are read, so anything the reader shared
    // between calls would show.
    read_file_result first(write("{ action = bad }\n{ action = worse }", "first").c_str());
    EXPECT_EQ(first.status, CONFIG_CONTENT_ERROR);
    EXPECT_EQ(first.errors(), 2);

    // Exactly the permitted 1024 entries: a count carried over from the first file would push this
    // one over the limit.
    read_file_result second(write(repeat("{ error = 2 }", 1024), "second").c_str());
    EXPECT_EQ(second.status, CONFIG_OK);
    EXPECT_EQ(second.results->errors, nullptr);
    EXPECT_EQ(second.errors(), 0);
    EXPECT_EQ(second.entries(), 1024);
    // The earlier results must be untouched by the second read.
    EXPECT_EQ(first.entries(), 2);
    EXPECT_EQ(first.errors(), 2);

    read_file_result third(write("{ action = bad }\n junk", "third").c_str());
    EXPECT_EQ(third.status, CONFIG_SYNTAX_ERROR);
    ASSERT_EQ(third.errors(), 2);
    EXPECT_EQ(third.error(1).line, 2);
}

} // namespace
