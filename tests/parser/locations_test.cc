/*
 * Checks the line numbers, line offsets and token positions that the lexer reports where they are
 * easy to get wrong: carriage returns, newlines in quotes and comments, NUL bytes and broken
 * multibyte characters. Most tests read the positions from the lines of record_parse(); one calls
 * skip_white_space() directly. The multibyte tests change the locale of the whole process and
 * restore it afterwards.
 */
#include <gtest/gtest.h>

#include <locale.h>
#include <string.h>

#include <string>
#include <vector>

#include "action_parser.h"
#include "callback_recorder.h"

namespace {

using calls_t = std::vector<std::string>;

TEST(locations, carriage_return_line_ends)
{
    recorded_parse parse = record_parse("{\r\n error = 1;\r\n action = STOP\r\n bogus\r\n}");
    EXPECT_EQ(parse.result, 1);
    EXPECT_EQ(parse.calls, (calls_t{
                               "attribute(E0, 1, 400 \"1\") -> E1 @2 \";\"",
                               "attribute(E1, 5, 400 \"STOP\r\") -> E1 @4 \"bogus\"",
                               "error(\"syntax error\") @4 \"bogus\" line+32",
                           }));
    /* A ";" or another delimiter before the carriage return keeps the keyword. */
    parse = record_parse("{\r\naction = STOP;\r\nnew_state = CO }\r\n");
    EXPECT_EQ(parse.result, 0);
    EXPECT_EQ(parse.calls.at(0), "attribute(E0, 5, 201 \"STOP\") -> E1 @2 \";\"");
    EXPECT_EQ(parse.calls.at(1), "attribute(E1, 4, 301 \"CO\") -> E1 @3 \"}\"");
    EXPECT_EQ(parse.calls.back(), "done(L1) @4 <end>");
}

TEST(locations, newlines_inside_quotes_do_not_count)
{
    recorded_parse parse = record_parse("{ message = \"one\ntwo\nthree\"\n  bogus }");
    EXPECT_EQ(parse.result, 1);
    EXPECT_EQ(parse.calls, (calls_t{
                               "attribute(E0, 8, 400 \"one\ntwo\nthree\") -> E1 @2 \"bogus\"",
                               "error(\"syntax error\") @2 \"bogus\" line+28",
                           }));
}

TEST(locations, comments_count_their_newline)
{
    recorded_parse parse = record_parse("# one\n#two\n\n{ # three\n error = 1 # four\n } # five");
    EXPECT_EQ(parse.result, 0);
    EXPECT_EQ(parse.calls, (calls_t{
                               "attribute(E0, 1, 400 \"1\") -> E1 @6 \"}\"",
                               "append(L0, E1) -> L1 @6 \"}\"",
                               "done(L1) @6 <end>",
                           }));
    /* A comment that the input ends in, inside an entry. */
    parse = record_parse("{\n error = 1 # no newline");
    EXPECT_EQ(parse.calls.back(), "error(\"syntax error\") @2 <end> line+2");
}

TEST(locations, a_nul_byte_ends_the_input)
{
    // The explicit length keeps the bytes behind the NUL, where a plain literal would end. The
    // text there would be a syntax error if it were read.
    recorded_parse parse = record_parse(std::string("{}\0{ bogus", 10));
    EXPECT_EQ(parse.result, 0);
    EXPECT_EQ(parse.calls, (calls_t{"append(L0, E0) -> L1 @1 \"}\"", "done(L1) @1 <end>"}));

    parse = record_parse(std::string("{ message = \"a\0b\" }", 19));
    EXPECT_EQ(parse.result, 1);
    // The string is cut off before its closing quote, so it fails as an unclosed one, at its
    // opening quote.
    EXPECT_EQ(parse.calls, (calls_t{"error(\"syntax error\") @1 \"\"a\" line+0"}));

    parse = record_parse(std::string("{}\n#comment\0\n{", 14));
    // The unclosed brace behind the NUL would give 1, so 0 shows that the comment did not run past
    // the NUL.
    EXPECT_EQ(parse.result, 0);
}

TEST(locations, skip_white_space_counts_lines_and_stops_at_the_first_other_byte)
{
    char text[] = " \t\r\n# comment\n\v\f\nword # after";
    PPP_set_input(text);
    char* stop = skip_white_space(text);
    EXPECT_EQ(stop, strstr(text, "word"));
    int line = 0;
    char* line_start = nullptr;
    char* token_start = nullptr;
    PPP_get_current_location(&line, &line_start, &token_start);
    // Three newlines are passed, one of them ending the comment, so the count goes from 1 to 4.
    EXPECT_EQ(line, 4);
    EXPECT_EQ(line_start, stop);
    // Skipping moves the line start but leaves the token start at the beginning of the input.
    EXPECT_EQ(token_start, text);

    char end[] = "  # only a comment";
    PPP_set_input(end);
    EXPECT_EQ(skip_white_space(end), end + strlen(end));
    EXPECT_EQ(skip_white_space(nullptr), nullptr);
}

/* Switches to a multibyte locale for one test. */
class multibyte_locale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string, because a later setlocale call may overwrite the text that the
        // pointer refers to. It is saved before the skip, since TearDown also runs for a skipped
        // test.
        saved = setlocale(LC_ALL, nullptr);
        if (setlocale(LC_ALL, "C.UTF-8") == nullptr && setlocale(LC_ALL, "en_US.UTF-8") == nullptr)
            GTEST_SKIP() << "no UTF-8 locale";
        ASSERT_GT(MB_CUR_MAX, 1u);
    }
    void TearDown() override { setlocale(LC_ALL, saved.c_str()); }
    std::string saved;
};

TEST_F(multibyte_locale, invalid_bytes_count_as_one_character)
{
    /* Truncated sequences right before the newline that ends a comment and
       before the quote that ends a string. */
    recorded_parse parse = record_parse("# \xe2\x82\n{ message = \"caf\xc3\xa9 \xe2\x82\" action = \"\xff\" }\n");
    EXPECT_EQ(parse.result, 0);
    EXPECT_EQ(parse.calls, (calls_t{
                               "attribute(E0, 8, 400 \"caf\xc3\xa9 \xe2\x82\") -> E1 @2 \"action\"",
                               "attribute(E1, 5, 400 \"\xff\") -> E1 @2 \"}\"",
                               "append(L0, E1) -> L1 @2 \"}\"",
                               "done(L1) @3 <end>",
                           }));
    /* A sequence cut short by the end of the input. */
    parse = record_parse("{ message = \"\xf0\x9f");
    // The bytes f0 9f begin a four-byte character, and reading on would pass the terminating NUL.
    // The string is therefore unclosed and refused, while the same bytes in a comment are
    // accepted.
    EXPECT_EQ(parse.result, 1);
    parse = record_parse("{}# \xf0\x9f");
    EXPECT_EQ(parse.result, 0);
}

} // namespace
