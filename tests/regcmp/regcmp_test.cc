/*
 * Tests a small pattern matcher of two functions: regcmp turns a pattern into a heap block that
 * the caller frees, or returns null when it refuses the pattern, and regex searches a text with
 * that block. regex returns a pointer just past the match, or null when there is none. A large
 * table fixes the syntax through found_in, and further tests cover refused patterns, the size
 * limits, the returned position, moving the block, and the time taken by patterns that are hard
 * for a backtracking matcher.
 */
#include "regcmp.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

namespace {

// One row of the table. Pattern and text are C strings, so neither can contain a NUL byte.
struct search_case {
    const char* pattern;
    const char* text;
    bool found;
};

// Compiles the pattern, which must be accepted, and searches the text.
bool found_in(const char* pattern, const char* text)
{
    // A pattern refused by mistake is reported here; otherwise a row that expects "not found"
    // would pass for the wrong reason.
    char* compiled = regcmp(pattern);
    EXPECT_NE(compiled, nullptr) << pattern;
    // EXPECT_NE goes on after a failure, and ASSERT_NE can't be used in a function that returns a
    // value, so the null block is turned away by hand.
    if (compiled == nullptr)
        return false;
    // The returned position is reduced to yes or no; its exact value is tested separately.
    const bool found = regex(compiled, text) != nullptr;
    free(compiled);
    return found;
}

} // namespace

TEST(regcmp, searches_with_the_regcmp_syntax)
{
    // Most rows anchor the pattern with ^ and $, since an unanchored search would also accept a
    // longer text that merely contains a match. Some worked cases: "^a{2}{3}$" multiplies the
    // counts and needs six letters, so four fail. In "^(ab)$1$" the $1 after the group only marks
    // it and matches no character, while in "^(ab)$x" no digit follows and the $ is an ordinary
    // character.
    const search_case cases[] = {
        // ordinary characters, anywhere in the text
        {"ORA-00600", "Errors in file x:\nORA-00600: internal error\n", true},
        {"ORA-00600", "ORA-0060", false},
        // a match that begins inside a failed partial one
        {"aab", "xaaab", true},
        {"ORA-00600", "ORA-ORA-00600", true},
        {"ab", "a", false},
        {"ab*c", "aac", true},
        {"", "", true},
        {"", "anything", true},
        {"abc", "", false},
        // "." is any character but a newline
        {"a.c", "xabcx", true},
        {"a.c", "a\nc", false},
        {"a.c", "ac", false},
        // bracket expressions
        {"ORA-0060[0-9]", "ORA-00603 x", true},
        {"ORA-0060[0-9]", "ORA-0060x", false},
        {"[abc]x", "cx", true},
        {"[^abc]x", "cx", false},
        {"[^abc]x", "dx", true},
        {"[^a]", "\n", false},
        {"[^a]", "\nb", true},
        {"[\x01-\xff]", "\n", false},
        {"[]a]", "]", true},
        {"[^]a]", "]", false},
        {"[^]a]", "b", true},
        {"[a-]", "-", true},
        {"[-a]", "-", true},
        {"[a-c-e]", "-", true},
        {"[a-c-e]", "d", false},
        {"[\\n]", "\\", true},
        {"[.*]", "*", true},
        {"[.*]", "x", false},
        {"[[:alpha:]]", ":]", true},
        {"[[:alpha:]]", "b]", false},
        // repetitions
        {"ab*c", "ac", true},
        {"ab*c", "abbbc", true},
        {"ab+c", "ac", false},
        {"ab+c", "abbc", true},
        {"^ab*$", "abbbb", true},
        {"^a{3}$", "aaa", true},
        {"^a{3}$", "aa", false},
        {"^a{3}$", "aaaa", false},
        {"^a{2,}$", "a", false},
        {"^a{2,}$", "aaaaaaa", true},
        {"^a{2,3}$", "aa", true},
        {"^a{2,3}$", "aaa", true},
        {"^a{2,3}$", "aaaa", false},
        {"^a{0}b$", "b", true},
        {"^a{0,0}b$", "ab", false},
        {"^[0-9]{3}-[0-9]{4}$", "555-1234", true},
        {"^a**$", "aaa", true},
        {"^a{2}{3}$", "aaaaaa", true},
        {"^a{2}{3}$", "aaaa", false},
        // a repetition with nothing before it is an ordinary character
        {"*a", "x*a", true},
        {"*a", "a", false},
        {"+", "+", true},
        {"{2}", "{2}", true},
        {"^*", "*x", true},
        {"(*)", "*", true},
        {"}", "}", true},
        // anchors: the start and the end of any line
        {"^ORA", "ORA-1", true},
        {"^ORA", "x\nORA-1", true},
        {"^ORA", "x ORA-1\n", false},
        {"^ORA", "x\n ORA-1\nORA", true},
        {"00$", "ORA-00600", true},
        {"00$", "ORA-00600\n", true},
        {"00$", "ORA-00600 x\ny", false},
        {"00$", "ORA-006\n00 x", false},
        {"^ORA-00600$", "a\nORA-00600\nb", true},
        {"^ORA-00600$", "a\nORA-00600 \nb", false},
        {"^$", "", true},
        {"^$", "\n", true},
        {"^$", "a\n\nb", true},
        {"^$", "a\nb", false},
        {"^$", "a\n", false}, // the last newline ends the last line
        {"^$", "a\n\n", true},
        {"^x*$", "a\n", false},
        {"$", "a\n", true},
        {"^x*$", "ab\nxx\nc", true},
        {"^x+$", "ab\nxxc\nc", false},
        {"^", "x", true},
        {"$", "x", true},
        {"a^b", "a^b", true},
        {"a$b", "a$b", true},
        {"a$b", "ab", false},
        {"\\^a", "^a", true},
        {"\\^a", "a", false},
        {"a\\$", "a$", true},
        {"a\\$", "a", false},
        // groups and marked sub-expressions
        {"^(ab)*$", "ababab", true},
        {"^(ab)*$", "ababa", false},
        {"^(ab)+c$", "c", false},
        {"^(ab){2}c$", "ababc", true},
        {"^(a(b|c))$0", "ab|c", true},
        {"(ORA-[0-9]+)$0 at", "ORA-00600 at x", true},
        {"^(ab)$1$", "ab", true},
        {"^(ab)$", "ab", true},
        {"^(ab)$x", "ab$x", true},
        {"^()*$", "", true},
        {"^(a*)*b$", "aaab", true},
        {"^(a*)*b$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        // "?" and "|" are ordinary characters
        {"a?", "a", false},
        {"a?", "a?", true},
        {"a|b", "a", false},
        {"a|b", "xa|bx", true},
        // a backslash takes away the special meaning
        {"a\\.c", "abc", false},
        {"a\\.c", "a.c", true},
        {"a\\*", "a*", true},
        {"\\(x\\)", "(x)", true},
        {"\\[x", "[x", true},
        {"a\\{2}", "a{2}", true},
        {"\\\\", "\\", true},
        {"\\n", "n", true},
        // every line of the text is searched; no match spans two lines
        {"ORA-07445", "line one\nline two\nline three ORA-07445: exception\n", true},
        {"two\nline", "line one\nline two\nline three\n", false},
        {"two.line", "line one\nline two\nline three\n", false},
        {"two[^x]line", "line one\nline two\nline three\n", false},
        {"one.*three", "line one\nline two\nline three\n", false},
        {"one.*one", "line one\nline one\n", false},
        {"line.*one", "line two\nline one\n", true},
        {"shutting down.*abort", "shutting down instance\n(abort)\n", false},
        {"shutting down.*abort", "x\nshutting down instance (abort)\n", true},
        {"ab{2}", "ab\nb", false},
        {"a\nb", "a\nb", false}, // a newline of the pattern never matches
        {"(a\nb)*c", "a\nbc", true}, // so the group matches only empty, before "c"
        {"(a\nb)+c", "a\nbc", false},
        // bytes beyond seven bits
        {"\xc3\xa9", "caf\xc3\xa9", true},
        {"[\x80-\xff]", "caf\xc3\xa9", true},
        {"[\x80-\xff]", "cafe", false},
    };
    // EXPECT_EQ lets the loop go on, so one run shows every failing row, each with its pattern and
    // text.
    for (const auto& c : cases)
        EXPECT_EQ(found_in(c.pattern, c.text), c.found) << "pattern <" << c.pattern << "> text <" << c.text << ">";
    // 255 is the highest count accepted; a{256} is among the refused patterns below. With the
    // anchors, 255 letters match and 256 do not.
    const std::string a255(255, 'a');
    EXPECT_TRUE(found_in("^a{255}$", a255.c_str()));
    EXPECT_FALSE(found_in("^a{255}$", (a255 + "a").c_str()));
    EXPECT_TRUE(found_in("^a{1,255}$", a255.c_str()));
}

TEST(regcmp, refuses_malformed_patterns)
{
    // One group more than the permitted depth. These three strings are kept in named variables
    // because the table below stores only their c_str() pointers.
    const std::string too_deep = std::string(REGCMP_MAX_DEPTH + 1, '(') + "a" + std::string(REGCMP_MAX_DEPTH + 1, ')');
    // Stacked repetitions nest like groups do, each star applying to the one before it, so they
    // are held to the same limit.
    const std::string too_many_repetitions = "a" + std::string(REGCMP_MAX_DEPTH + 1, '*');
    // One character fewer is accepted in the next test, which pins the limit exactly.
    const std::string too_long(REGCMP_MAX_PROGRAM, 'x');
    // The counts in "(a{255}){255}" are each allowed, but multiplied they ask for 65025 copies,
    // and the three hundreds for a million. "a{1}{" is refused because a brace after a repetition
    // starts another count, whereas a brace with nothing before it is an ordinary character.
    const char* const refused[] = {
        "(", "(ab", "ab)", ")", "((a)", "(a))",
        "[", "[a", "[]", "[^]", "[a-", "[z-a]", "x[9-0]",
        "\\", "ab\\",
        "a{", "a{}", "a{,3}", "a{x}", "a{2", "a{2,", "a{2,3", "a{3,2}", "a{256}", "a{1,256}",
        "a{99999999999}", "a{1}{",
        "(a{255}){255}", "((a{100}){100}){100}",
        too_deep.c_str(), too_many_repetitions.c_str(), too_long.c_str(),
    };
    for (const char* pattern : refused) {
        char* compiled = regcmp(pattern);
        EXPECT_EQ(compiled, nullptr) << "pattern <" << pattern << ">";
        // Does nothing for the expected null, and releases the block if a pattern was wrongly
        // accepted.
        free(compiled);
    }
    EXPECT_EQ(regcmp(nullptr), nullptr);
}

TEST(regcmp, accepts_patterns_at_the_limits)
{
    // Counterpart of the refusals above: half the permitted depth, the longest plain pattern, and
    // a nested count of 225 copies must all compile.
    const std::string deep = std::string(REGCMP_MAX_DEPTH / 2, '(') + "a" + std::string(REGCMP_MAX_DEPTH / 2, ')');
    const std::string longest(REGCMP_MAX_PROGRAM - 1, 'x');
    for (const std::string& pattern : {deep, longest, std::string("(a{15}){15}")}) {
        char* compiled = regcmp(pattern.c_str());
        // Prints the length, as the patterns themselves can be very long.
        EXPECT_NE(compiled, nullptr) << pattern.size();
        free(compiled);
    }
}

TEST(regcmp, regex_points_past_the_first_match_to_end)
{
    char* compiled = regcmp("b+");
    ASSERT_NE(compiled, nullptr);
    const char* text = "aabbbc";
    // The run of "b" covers offsets 2 to 4, but the result is offset 3, right after the first "b".
    // The search stops at the earliest end of a match and doesn't stretch to the longest one.
    EXPECT_EQ(regex(compiled, text), text + 3);
    EXPECT_EQ(regex(compiled, "aaa"), nullptr);
    EXPECT_EQ(regex(compiled, nullptr), nullptr);
    EXPECT_EQ(regex(nullptr, text), nullptr);
    free(compiled);

    compiled = regcmp("$");
    ASSERT_NE(compiled, nullptr);
    // An empty match at the end of the text gives a pointer to its terminator. That is not null,
    // so it still counts as found.
    EXPECT_EQ(regex(compiled, text), text + 6);
    free(compiled);

    // regex has to recognise a block that regcmp did not make. Treating it as a plain pattern
    // would find the text. The array is longer than its string, and the rest is filled with zeros.
    const char not_compiled[32] = "ORA-00600 is not compiled";
    EXPECT_EQ(regex(not_compiled, "ORA-00600"), nullptr);
}

TEST(regcmp, a_compiled_pattern_is_one_self_contained_block)
{
    // The checks after the move need an anchor, a marked group, a bracket expression and a counted
    // repetition, so the different parts of the compiled form are all used at the new place.
    char* compiled = regcmp("^(ORA-0060[0-9])$1.*[^x]{2,4}$");
    ASSERT_NE(compiled, nullptr);
    // Moved elsewhere, the block works as well as in its first place.
    char* moved = static_cast<char*>(realloc(compiled, 1 << 20));
    // From here on only moved may be used or freed: realloc has taken over the old block. That it
    // can do so at all requires memory from malloc, and a block holding pointers into itself would
    // break when moved.
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(regex(moved, "ORA-00601 yyy"), nullptr);
    // The last two characters are "x", so [^x]{2,4} can't reach the end of the line.
    EXPECT_EQ(regex(moved, "ORA-00601 yxx"), nullptr);
    EXPECT_EQ(regex(moved, "xORA-00601 yyy"), nullptr);
    free(moved);
}

TEST(regcmp, search_time_grows_with_the_text_only)
{
    // Patterns that make a backtracking search explode finish at once here.
    const std::string text(20000, 'a');
    // The text has no "b", so a backtracking matcher would try every way of dividing 20000 letters
    // among the groups before giving up. No time is measured: a bad search shows as a test that
    // doesn't finish.
    EXPECT_FALSE(found_in("(a*)*(a*)*(a*)*b", text.c_str()));
    EXPECT_FALSE(found_in("a{0,255}a{0,255}a{0,255}b", text.c_str()));
    // The | is an ordinary character, so this one needs 200 letters and then a bar at the end of
    // the line, which the added "|" supplies.
    EXPECT_TRUE(found_in("(a*)*a{200}|$", (text + "|").c_str()));
}

TEST(regcmp, compile_time_grows_with_the_program_only)
{
    // Parts that match only the empty text cost nothing to repeat: nested
    // counts of them once took 255 to the power of the depth to compile.
    const std::string empty_groups = "((((()){255}){255}){255}){255}";
    // A steady clock is not disturbed when the system time is set during the test.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(found_in(empty_groups.c_str(), "x"));
    // Between "a" and "b" the groups must add nothing: "ab" is found, and in the next check "a b"
    // is not.
    EXPECT_TRUE(found_in(("a" + empty_groups + "b").c_str(), "xab"));
    EXPECT_FALSE(found_in(("a" + empty_groups + "b").c_str(), "a b"));
    // x{0} matches only the empty text too, so its repetitions must also be free, leaving just "y"
    // to find.
    EXPECT_TRUE(found_in("((x{0}){255}){255}y", "y"));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
}
