/*
 * Checks the action file grammar through the sequence of callbacks that a text causes. Most tests
 * give a text to record_parse() and compare the recorded lines, the result (0 accepted, 1 syntax
 * error) or the counts. Two tests drive the parser directly with callbacks of their own, to cover
 * missing callbacks and the wording of errors. The last tests with long inputs fix the limit of
 * 1024 entries, which ends the input early but is not a syntax error.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "action_lexer.h"
#include "action_parser.h"
#include "callback_recorder.h"

namespace {

using calls_t = std::vector<std::string>;

std::string repeat(const std::string& text, int count)
{
    std::string all;
    for (int i = 0; i < count; i++)
        all += text;
    return all;
}

TEST(grammar, eight_line_example_runs_each_callback_at_its_token)
{
    const std::string file =
        "# restart when the server's background process is gone, in any state\n"
        "{\n"
        "ERROR_TYPE = DBMS_ERROR;\n"
        "ERROR = 99999;\n"
        "CONNECTION_STATE = *;\n"
        "ACTION = RESTART; NEW_STATE = CO\n"
        "MESSAGE = \"Background process is gone\"\n"
        "}\n";
    recorded_parse parse = record_parse(file);
    EXPECT_EQ(parse.result, 0);
    EXPECT_EQ(parse.calls, (calls_t{
                               "attribute(E0, 2, 100 \"DBMS_ERROR\") -> E1 @3 \";\"",
                               "attribute(E1, 1, 400 \"99999\") -> E1 @4 \";\"",
                               "attribute(E1, 3, 1 \"*\") -> E1 @5 \";\"",
                               "attribute(E1, 5, 203 \"RESTART\") -> E1 @6 \";\"",
                               "attribute(E1, 4, 301 \"CO\") -> E1 @7 \"MESSAGE\"",
                               "attribute(E1, 8, 400 \"Background process is gone\") -> E1 @8 \"}\"",
                               "append(L0, E1) -> L1 @8 \"}\"",
                               "done(L1) @9 <end>",
                           }));
}

TEST(grammar, assignment_without_semicolon_is_reported_when_the_next_token_is_read)
{
    recorded_parse parse = record_parse("{ error = 1\n  action = STOP }");
    EXPECT_EQ(parse.result, 0);
    EXPECT_EQ(parse.calls, (calls_t{
                               "attribute(E0, 1, 400 \"1\") -> E1 @2 \"action\"",
                               "attribute(E1, 5, 201 \"STOP\") -> E1 @2 \"}\"",
                               "append(L0, E1) -> L1 @2 \"}\"",
                               "done(L1) @2 <end>",
                           }));
}

TEST(grammar, done_runs_before_the_syntax_error_after_complete_entries)
{
    recorded_parse parse = record_parse("{}{error=1}\n  bogus {error=2}");
    EXPECT_EQ(parse.result, 1);
    // The empty entry has no attribute to create it, so append gets E0. The second line starts at
    // offset 12: two characters for "{}", nine for "{error=1}" and one for the newline. The error
    // is still reported after done, and the result is 1.
    EXPECT_EQ(parse.calls, (calls_t{
                               "append(L0, E0) -> L1 @1 \"}{error=1}\"",
                               "attribute(E0, 1, 400 \"1\") -> E1 @1 \"}\"",
                               "append(L1, E1) -> L2 @1 \"}\"",
                               "done(L2) @2 \"bogus\"",
                               "error(\"syntax error\") @2 \"bogus\" line+12",
                           }));
}

TEST(grammar, no_callback_runs_after_a_syntax_error)
{
    recorded_parse parse = record_parse("{ error = 1 bogus = 2 action = STOP }\n{ error = 3 }");
    EXPECT_EQ(parse.result, 1);
    // The entry is never completed, so there is neither an append nor a done, and the valid entry
    // on the second line leaves no trace.
    EXPECT_EQ(parse.calls, (calls_t{
                               "attribute(E0, 1, 400 \"1\") -> E1 @1 \"bogus\"",
                               "error(\"syntax error\") @1 \"bogus\" line+0",
                           }));
}

TEST(grammar, empty_input_and_empty_entry)
{
    for (const char* text : {"", " \t\n\r\f\v", "# only a comment\n\n# and another"}) {
        recorded_parse parse = record_parse(text);
        EXPECT_EQ(parse.result, 0) << text;
        ASSERT_EQ(parse.calls.size(), 1u) << text;
        // Only the start is compared, because the line number in the location differs between the
        // three texts. L0 shows that done gets a null list when there are no entries.
        EXPECT_EQ(parse.calls[0].substr(0, 8), "done(L0)") << text;
    }
    recorded_parse parse = record_parse("{}");
    EXPECT_EQ(parse.calls, (calls_t{"append(L0, E0) -> L1 @1 \"}\"", "done(L1) @1 <end>"}));
}

// One input and its expected outcome. error_at and line are used only when accepted is false.
struct grammar_case {
    const char* text;
    bool accepted;
    const char* error_at; /* excerpt of the token of the syntax error */
    int line;
};

TEST(grammar, table_of_accepted_and_refused_inputs)
{
    // Some pairs differ by one character and mark the borders of a token. "{error}" is refused at
    // the word itself, but "{error }" only at the brace. A value may contain a brace or a quote,
    // as in a{b or x"y, but may not start with a brace. A quoted string that never closes is
    // refused at its opening quote, also when the last quote follows a backslash.
    const grammar_case cases[] = {
        {"{error=1}", true, "", 0},
        {"{error=1;}", true, "", 0},
        {"{error=1 action=STOP;new_state=CO}", true, "", 0},
        {"{ERROR_TYPE=dbms_error Error_Type=Timeout}", true, "", 0},
        {"{message=\"two words\"}", true, "", 0},
        {"{message=\"\"}", true, "", 0},
        {"{error = a{b}", true, "", 0},
        {"{message=x\"y}", true, "", 0},
        {"{}\n{}\n# last line is a comment", true, "", 0},
        {"{error=1}#comment}", true, "", 0},
        {"bogus", false, "\"bogus\"", 1},
        {"{bogus=1}", false, "\"bogus=1}\"", 1},
        {"{errors=1}", false, "\"errors=1}\"", 1},
        {"{erro=1}", false, "\"erro=1}\"", 1},
        {"{error}=1}", false, "\"error}=1}\"", 1},
        {"{error}", false, "\"error}\"", 1},
        {"{error }", false, "\"}\"", 1},
        {"{error 1}", false, "\"1}\"", 1},
        {"{error=}", false, "\"}\"", 1},
        {"{error={}", false, "\"{}\"", 1},
        {"{error==1}", false, "\"=1}\"", 1},
        {"{error=1;;}", false, "\";}\"", 1},
        {"{;error=1}", false, "\";error=1}\"", 1},
        {"{error=1\n{", false, "\"{\"", 2},
        {"{{}}", false, "\"{}}\"", 1},
        {"}", false, "\"}\"", 1},
        {"=", false, "\"=\"", 1},
        {";", false, "\";\"", 1},
        {"\"value\"", false, "\"\"value\"\"", 1},
        {"{}}", false, "\"}\"", 1},
        {"{}\n;", false, "\";\"", 2},
        {"{message=two words}", false, "\"words}\"", 1},
        {"{error=1", false, "<end>", 1},
        {"{error=1 # comment without newline", false, "<end>", 1},
        {"{message=\"never closed}", false, "\"\"never\"", 1},
        {"{message=\"", false, "\"\"\"", 1},
        {"{message=\"a\\\"}", false, "\"\"a\\\"}\"", 1},
    };
    for (const grammar_case& c : cases) {
        recorded_parse parse = record_parse(c.text);
        EXPECT_EQ(parse.result, c.accepted ? 0 : 1) << c.text;
        if (c.accepted) {
            EXPECT_EQ(parse.errors, 0) << c.text;
            EXPECT_EQ(parse.dones, 1) << c.text;
            continue;
        }
        // Stops the test here on a mismatch, since calls.back() below needs at least one recorded
        // call.
        ASSERT_EQ(parse.errors, 1) << c.text;
        // The recorded line goes on with " line+" and an offset, so only the part before it is
        // compared.
        const std::string expected = "error(\"syntax error\") @" + std::to_string(c.line) + " " + c.error_at;
        EXPECT_EQ(parse.calls.back().substr(0, expected.size()), expected) << c.text;
    }
}

TEST(grammar, keyword_values_and_codes)
{
    struct value_case {
        const char* value;
        int code;
        const char* text;
    };
    // Keywords match in any case but only as whole bare words: "C", "COO" and the quoted "CO" all
    // give 400, the code of other text. An empty quoted string arrives with a null text.
    // Backslashes stay in the text, and a quote right after a backslash does not close the string,
    // even when two backslashes stand there. A carriage return or form feed does not end a bare
    // word.
    const value_case cases[] = {
        {"*", 1, "\"*\""},           {"**", 400, "\"**\""},       {"co", 301, "\"co\""},
        {"Di", 302, "\"Di\""},       {"oN", 303, "\"oN\""},       {"NONE", 200, "\"NONE\""},
        {"stop", 201, "\"stop\""},   {"Switch", 202, "\"Switch\""}, {"RESTART", 203, "\"RESTART\""},
        {"exec", 204, "\"exec\""},   {"DBMS_ERROR", 100, "\"DBMS_ERROR\""},
        {"scan_log", 101, "\"scan_log\""}, {"Internal_Error", 102, "\"Internal_Error\""},
        {"TIMEOUT", 103, "\"TIMEOUT\""}, {"OTHER", 104, "\"OTHER\""},
        {"COO", 400, "\"COO\""},     {"C", 400, "\"C\""},         {"TIMEOUTS", 400, "\"TIMEOUTS\""},
        {"600", 400, "\"600\""},     {"\"CO\"", 400, "\"CO\""},   {"\"\"", 400, "null"},
        {"\"a \\\" b\"", 400, "\"a \\\" b\""}, {"\"end\\\\\"\"", 400, "\"end\\\\\"\""},
        {"a{b\"c\r\f", 400, "\"a{b\"c\r\f\""},
    };
    for (const value_case& c : cases) {
        // The attribute is action for every value, also for words such as TIMEOUT: the parser
        // passes on the value's code without checking that it suits the attribute.
        recorded_parse parse = record_parse(std::string("{action=") + c.value + "}");
        ASSERT_EQ(parse.result, 0) << c.value;
        const std::string expected =
            "attribute(E0, 5, " + std::to_string(c.code) + " " + c.text + ") -> E1";
        EXPECT_EQ(parse.calls.at(0).substr(0, expected.size()), expected) << c.value;
    }
}

TEST(grammar, attribute_words_in_any_case_give_their_codes)
{
    recorded_parse parse = record_parse(
        "{error=a ERROR_TYPE=a Connection_State=a NEW_state=a aCTION=a EXEC=a message=a}");
    ASSERT_EQ(parse.result, 0);
    std::vector<int> codes;
    for (const std::string& call : parse.calls) {
        // The attribute code is the second argument: in "attribute(E1, 5, 400 ..." the text after
        // the first ", " starts with "5", and stoi stops at the comma.
        if (call.rfind("attribute(", 0) == 0)
            codes.push_back(std::stoi(call.substr(call.find(", ") + 2)));
    }
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 5, 7, 8}));
}

TEST(grammar, null_callbacks_are_skipped)
{
    const std::pair<const char*, int> inputs[] = {
        {"{error=1}{}", 0}, {"{error=1} bogus", 1}, {"{message=\"open", 1}};
    std::vector<char> text;
    for (const auto& [input, expected] : inputs) {
        // The extra 1 copies the terminating NUL too. The copy also provides the writable text
        // that PPP_set_input takes, which a string literal is not.
        text.assign(input, input + strlen(input) + 1);
        PPP_set_input(text.data());
        PPP_set_callbacks(nullptr);
        EXPECT_EQ(PPP_parse(), expected) << input;
    }
    /* Only some callbacks: the missing ones count as returning null. */
    static std::vector<void*> appended;
    // The vector is static so that the lambda can use it without a capture; a lambda with captures
    // would not convert to a function pointer. Being static, it keeps its contents when the test
    // is repeated in one process, so it is cleared.
    appended.clear();
    parser_callbacks_t partial = {};
    partial.append = [](void* list, void* entry) -> void* {
        appended.push_back(entry);
        return list;
    };
    const char input[] = "{error=1}{error=2}";
    text.assign(input, input + sizeof input);
    PPP_set_input(text.data());
    PPP_set_callbacks(&partial);
    EXPECT_EQ(PPP_parse(), 0);
    // Without an attribute callback no entry is ever made, so both appends get null, but append
    // still runs once for each entry.
    EXPECT_EQ(appended, (std::vector<void*>{nullptr, nullptr}));
    // partial is a local variable, so the parser must not keep its address after the test.
    PPP_set_callbacks(nullptr);
}

TEST(grammar, exactly_1024_entries_are_accepted_without_a_report)
{
    recorded_parse parse = record_parse(repeat("{error=1}\n", 1024) + "# end\n");
    EXPECT_EQ(parse.result, 0);
    EXPECT_EQ(parse.appends, 1024);
    EXPECT_EQ(parse.errors, 0);
    EXPECT_EQ(parse.calls.back(), "done(L1024) @1026 <end>");
}

TEST(grammar, the_1025th_entry_ends_the_input_with_the_limit_report)
{
    recorded_parse parse = record_parse(repeat("{}", 1024) + "\n  {error=1}{}");
    EXPECT_EQ(parse.result, 0);
    EXPECT_EQ(parse.appends, 1024);
    // The attribute in the entry past the limit is never handed over, so parsing stopped at its
    // opening brace.
    EXPECT_EQ(parse.attributes, 0);
    ASSERT_GE(parse.calls.size(), 2u);
    // The offset is 1024 times two characters for "{}" plus one newline, 2049. The report comes
    // before done, the reverse of the order for a syntax error after complete entries.
    EXPECT_EQ(parse.calls[parse.calls.size() - 2],
              "error(\"Number of entries in action file exceeds allowed maximum.\") @2 \"{error=1}{}\" line+2049");
    EXPECT_EQ(parse.calls.back(), "done(L1024) @2 \"{error=1}{}\"");

    /* Anything but white space and comments after the 1024th entry. */
    parse = record_parse(repeat("{}", 1024) + " junk");
    // The word would be a syntax error after fewer entries; here the limit is reported instead and
    // the result stays 0.
    EXPECT_EQ(parse.result, 0);
    EXPECT_EQ(parse.errors, 1);
}

TEST(grammar, the_entry_count_restarts_with_every_input)
{
    // The second round would exceed the limit at its first entry if the count carried over from
    // the first.
    for (int round = 0; round < 2; round++) {
        recorded_parse parse = record_parse(repeat("{}", 1024));
        EXPECT_EQ(parse.result, 0);
        EXPECT_EQ(parse.appends, 1024);
        EXPECT_EQ(parse.errors, 0);
    }
}

} // namespace

namespace {

// At file scope because the error callback has no context argument through which to reach a local
// vector.
std::vector<std::string> reported;

TEST(grammar, the_parser_text_for_stacks_that_cannot_grow_is_reported_as_yacc_stack_overflow)
{
    parser_callbacks_t callbacks = {};
    callbacks.error = [](const char*, int32_t, const char*, const char* message) -> void* {
        reported.push_back(message);
        return nullptr;
    };
    char text[] = "{}";
    PPP_set_input(text);
    PPP_set_callbacks(&callbacks);
    reported.clear();
    // PPP_error is called directly, without a parse. This message is replaced by another text,
    // while "syntax error" passes unchanged.
    PPP_error("memory exhausted");
    PPP_error("syntax error");
    PPP_set_callbacks(nullptr);
    // With no callbacks set the call must do nothing, so the list below holds two messages, not
    // three.
    PPP_error("syntax error");
    EXPECT_EQ(reported, (std::vector<std::string>{"yacc stack overflow", "syntax error"}));
}

} // namespace
