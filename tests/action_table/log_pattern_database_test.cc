/*
 * Checks that matching log text through the pattern database gives the same answers as running
 * regex() on the entries one by one. The first test records the matches of a fixed table before
 * compile_log_patterns and compares them with those after it, for each text and state. The last
 * test does the same with random patterns and texts, directly on the database. Patterns the
 * database does not answer for are left to regex(), so the tests also check which ones those are.
 */
#include "log_pattern_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern_generator.h"
#include "table_keeper.h"
#include "temp_dir.h"
#include "trace_guard.h"

namespace {

std::vector<int> matched_positions(action_table& table, const char* text, db_state_t state)
{
    // match_log sets up the matches and next() hands them out until it returns null. Entries are
    // identified by address, and the positions keep the order in which next() gave them.
    table.match_log(text, state);
    std::vector<int> out;
    while (const action_entry* e = table.next()) {
        for (size_t i = 0; i < table.log_entries.size(); i++)
            if (table.log_entries[i] == e)
                out.push_back(static_cast<int>(i));
    }
    return out;
}

} // namespace

TEST(log_pattern_database, match_log_finds_the_same_entries_in_table_order)
{
    trace_guard guard;
    temp_dir dir;
    trace::trace_level = 1;
    trace::open_trace_file(dir.file("trace").c_str());

    // Twenty nested groups, each starred, are too deep for the database. The pattern can match the
    // empty string, so position 3 is in each of the expected lists below.
    std::string nested = "a";
    for (int i = 0; i < 20; i++)
        nested = "(" + nested + ")*";
    action_table& table = new_table();
    table.log_entries = {
        make_entry(LOG_SCAN_ERROR, "ORA-0060[0-9]", DONT_CARE, STOP),
        make_entry(LOG_SCAN_ERROR, "^ORA-07445", ONLINE, RESTART),
        make_entry(LOG_SCAN_ERROR, "[Ss]hutting down instance.*abort", DONT_CARE, NONE),
        make_entry(LOG_SCAN_ERROR, nested.c_str(), DONT_CARE, NONE), // left to regex()
        make_entry(LOG_SCAN_ERROR, "x\ny", DONT_CARE, NONE),          // can match no line
        make_entry(LOG_SCAN_ERROR, "^$", DONT_CARE, NONE),
        make_entry(LOG_SCAN_ERROR, "", CONNECT, NONE),
        make_entry(LOG_SCAN_ERROR, "ORA-00600$", DONT_CARE, NONE),
    };
    const char* const texts[] = {
        "Mon Jan 1 00:00:00\nORA-07445: exception\nErrors in file x:\nORA-00603: y\n",
        "ORA-00600\nShutting down instance (abort)\n",
        "shutting down instance\n(abort)\nx\ny",
        "a ORA-07445\naaaa",
        "ORA-00600 \n\nb",
        "",
        "x",
    };
    const db_state_t states[] = {ONLINE, CONNECT, DONT_CARE};
    // Filled while the table has no database yet; these results are the reference for the second
    // pass.
    std::vector<std::vector<int>> before;
    for (const char* text : texts)
        for (db_state_t state : states)
            before.push_back(matched_positions(table, text, state));

    table.compile_log_patterns();
    ASSERT_NE(table.log_patterns, nullptr);
    // Of the eight patterns, three are left to regex() (positions 3, 5 and 6) and "x\ny" needs no
    // compiling, which leaves four. Position 4 is still answered for, because the answer is known
    // to be no match.
    EXPECT_EQ(table.log_patterns->compiled(), 4u);
    EXPECT_FALSE(table.log_patterns->answers(3));
    EXPECT_TRUE(table.log_patterns->answers(4));
    // The loops must run in the same order as those that filled before, as k simply counts along.
    size_t k = 0;
    for (const char* text : texts)
        for (db_state_t state : states)
            EXPECT_EQ(matched_positions(table, text, state), before[k++]) << "text <" << text << "> state " << state;

    // Position 6 is missing because its entry requires the state CONNECT; it does appear in the
    // next check.
    EXPECT_EQ(matched_positions(table, texts[0], ONLINE), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(matched_positions(table, texts[1], CONNECT), (std::vector<int>{0, 2, 3, 6, 7}));
    // The empty second line matches "^$" at position 5, while the blank after ORA-00600 keeps
    // "ORA-00600$" at position 7 from matching.
    EXPECT_EQ(matched_positions(table, texts[4], ONLINE), (std::vector<int>{0, 3, 5}));
    EXPECT_EQ(table.match_log(nullptr, ONLINE), 0);

    trace::close_trace_file();
    const std::string lines = strip_time_stamps(read_file(dir.file("trace")));
    EXPECT_EQ(lines, "Pattern <" + nested + "> is matched line by line: too many nested repetitions\n"
                     "Pattern <^$> is matched line by line: no literal of two bytes\n"
                     "Pattern <> is matched line by line: no literal of two bytes\n");
}

TEST(log_pattern_database, a_table_without_patterns_matches_nothing)
{
    action_table& table = new_table();
    table.compile_log_patterns();
    // Even an empty table gets a database object.
    ASSERT_NE(table.log_patterns, nullptr);
    EXPECT_EQ(table.log_patterns->compiled(), 0u);
    EXPECT_EQ(table.match_log("ORA-00600\n", ONLINE), 0);
}

// The database against regex() on each line of the text, for random
// patterns of the whole syntax: equal for every entry the database answers
// for. A fixed seed keeps the table the same from run to run.
TEST(log_pattern_database, agrees_with_regex_on_each_line)
{
    pattern_generator generate(1402);
    size_t patterns = 0;
    size_t compiled = 0;
    size_t answered = 0;
    size_t compared = 0;
    for (int round = 0; round < 60; round++) {
        std::vector<action_entry*> entries;
        while (entries.size() < 16) {
            const std::string pattern = generate.pattern();
            char* program = regcmp(pattern.c_str());
            // Patterns that regcmp rejects are replaced by further ones, so each round has 16
            // usable entries.
            if (program == nullptr)
                continue;
            entries.push_back(new action_entry(LOG_SCAN_ERROR, FALSE, NONE, DONT_CARE, DONT_CARE, program,
                                               pattern.c_str(), "", ""));
        }
        log_pattern_database database(entries);
        patterns += entries.size();
        compiled += database.compiled();
        for (size_t i = 0; i < entries.size(); i++)
            answered += database.answers(i) ? 1 : 0;
        for (int t = 0; t < 20; t++) {
            const std::string text = generate.text();
            // matched() refers to the text scanned last, so the scan must come before the checks
            // of the entries.
            ASSERT_TRUE(database.scan(text.c_str()));
            for (size_t i = 0; i < entries.size(); i++) {
                const bool by_lines = found_in_some_line(entries[i]->error, text);
                // The whole text at once gives the same as its lines.
                EXPECT_EQ(regex(entries[i]->error, text.c_str()) != nullptr, by_lines)
                    << "pattern <" << entries[i]->error_string << "> text <" << text << ">";
                if (!database.answers(i))
                    continue;
                compared++;
                EXPECT_EQ(database.matched(i), by_lines)
                    << "pattern <" << entries[i]->error_string << "> text <" << text << ">";
            }
        }
        // The entries are freed while the database is still in scope, so its destructor must not
        // read them.
        for (action_entry* e : entries) {
            free(e->error);
            free(e->error_string);
            free(e->message);
            free(e->exec);
            delete e;
        }
    }
    // Most generated patterns hold a literal that the library needs.
    EXPECT_GT(answered, patterns / 2);
    RecordProperty("compiled_share", std::to_string(100 * compiled / patterns) + "%");
    // Entries answered for but not compiled are those that can match no line, such as a pattern
    // with a line break.
    std::cout << compiled << " of " << patterns << " patterns compiled by the library, " << answered - compiled
              << " never match a line; " << compared << " comparisons\n";
}
