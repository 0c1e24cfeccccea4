/*
 * Checks how an action table selects entries for an error or for log text. Each test takes a fresh
 * table and fills its entry lists by hand. match_error and match_log return the number of matches
 * and leave their positions in matches; next then moves cursor through these and reads the list
 * that current_list_id names. A second walk needs a reset or another match first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_keeper.h"

namespace {

// The entries that next hands out, until it gives null.
std::vector<const action_entry*> walk(action_table& table)
{
    std::vector<const action_entry*> out;
    while (const action_entry* e = table.next())
        out.push_back(e);
    return out;
}

} // namespace

// Entries are tried in list order: a matching EXEC entry is collected and the search goes on,
// while the first match with another action ends it. For ONLINE that gives a and b, and c is not
// reached; for CONNECT b fails on its state, so c ends the search. DONT_CARE on either side agrees
// with the other state.
TEST(match_error, first_entry_that_is_not_exec_settles_the_error)
{
    action_table& t = new_table();
    action_entry* a = make_entry(DBMS_ERROR, "600", DONT_CARE, EXEC);
    action_entry* b = make_entry(DBMS_ERROR, "600", ONLINE, RESTART);
    action_entry* c = make_entry(DBMS_ERROR, "600", DONT_CARE, STOP);
    t.error_entries = {a, b, c};
    const struct {
        db_state_t state;
        std::vector<const action_entry*> expected;
    } cases[] = {
        {ONLINE, {a, b}},
        {CONNECT, {a, c}},
        {DISCONNECT, {a, c}},
        {DONT_CARE, {a, b}},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(t.match_error(DBMS_ERROR, 600, k.state), 2) << k.state;
        EXPECT_EQ(t.current_list_id, t.error_list_id);
        EXPECT_EQ(walk(t), k.expected) << k.state;
        EXPECT_EQ(t.next(), nullptr);
    }
}

TEST(match_error, exec_entries_alone_are_all_returned)
{
    action_table& t = new_table();
    action_entry* a = make_entry(DBMS_ERROR, "1012", DONT_CARE, EXEC);
    // This entry has another number, so its STOP does not end the search before b and c.
    action_entry* other = make_entry(DBMS_ERROR, "1013", DONT_CARE, STOP);
    action_entry* b = make_entry(DBMS_ERROR, "1012", CONNECT, EXEC);
    action_entry* c = make_entry(DBMS_ERROR, "1012", DONT_CARE, EXEC);
    t.error_entries = {a, other, b, c};
    EXPECT_EQ(t.match_error(DBMS_ERROR, 1012, CONNECT), 3);
    EXPECT_EQ(walk(t), (std::vector<const action_entry*>{a, b, c}));
    EXPECT_EQ(t.match_error(DBMS_ERROR, 1012, ONLINE), 2);
    EXPECT_EQ(walk(t), (std::vector<const action_entry*>{a, c}));
}

TEST(match_error, type_and_number_must_both_agree)
{
    action_table& t = new_table();
    action_entry* timeout = make_entry(TIMEOUT_ERROR, "1", DONT_CARE, NONE);
    // The text is compared as a number here, and one that starts with no digit counts as 0: this
    // entry answers to 0, not to 600.
    action_entry* zero = make_entry(DBMS_ERROR, "ORA-00600", DONT_CARE, NONE);
    action_entry* negative = make_entry(INTERNAL_ERROR, "-5", DONT_CARE, NONE);
    t.error_entries = {timeout, zero, negative};
    // The case 0x100000000L - 5 is 4294967291, which cut to 32 bits would be -5. Finding nothing
    // shows that the number is not cut.
    const struct {
        error_type_t type;
        long number;
        const action_entry* found; // null: nothing matches
    } cases[] = {
        {TIMEOUT_ERROR, 1, timeout}, {TIMEOUT_ERROR, 2, nullptr}, {DBMS_ERROR, 1, nullptr},
        {INTERNAL_ERROR, 1, nullptr}, {DBMS_ERROR, 0, zero},      {DBMS_ERROR, 600, nullptr},
        {INTERNAL_ERROR, -5, negative}, {INTERNAL_ERROR, 0x100000000L - 5, nullptr},
        {LOG_SCAN_ERROR, 0, nullptr},
    };
    for (const auto& c : cases) {
        const int expected = c.found != nullptr ? 1 : 0;
        EXPECT_EQ(t.match_error(c.type, c.number, ONLINE), expected) << c.type << " " << c.number;
        EXPECT_EQ(t.next(), c.found);
        EXPECT_EQ(t.next(), nullptr);
    }
}

TEST(match_error, text_form_compares_the_error_text)
{
    action_table& t = new_table();
    action_entry* a = make_entry(DBMS_ERROR, "600", DONT_CARE, EXEC);
    // Equal to 600 as a number but not as text, so the first call passes over it and goes on to c.
    action_entry* b = make_entry(DBMS_ERROR, "0600", DONT_CARE, RESTART);
    action_entry* c = make_entry(DBMS_ERROR, "600", ONLINE, STOP);
    t.error_entries = {a, b, c};
    char text[] = "600";
    EXPECT_EQ(t.match_error(DBMS_ERROR, text, ONLINE), 2);
    EXPECT_EQ(walk(t), (std::vector<const action_entry*>{a, c}));
    char padded[] = "0600";
    EXPECT_EQ(t.match_error(DBMS_ERROR, padded, CONNECT), 1);
    EXPECT_EQ(walk(t), (std::vector<const action_entry*>{b}));
    EXPECT_EQ(t.match_error(TIMEOUT_ERROR, text, ONLINE), 0);
    // nullptr does not convert to long, so this call selects the text form; a null text matches
    // nothing.
    EXPECT_EQ(t.match_error(DBMS_ERROR, nullptr, ONLINE), 0);
}

// Unlike in match_error, the STOP match does not end the search. The result follows the table's
// order, not that of the text, where ORA-07445 comes first.
TEST(match_log, every_matching_entry_is_returned)
{
    action_table& t = new_table();
    action_entry* stop = make_entry(LOG_SCAN_ERROR, "ORA-0060[0-9]", DONT_CARE, STOP);
    action_entry* online = make_entry(LOG_SCAN_ERROR, "ORA-07445", ONLINE, RESTART);
    // The anchors hold for a single line: $ wants the line to end after 00603, but there the text
    // goes on with a colon.
    action_entry* unmatched = make_entry(LOG_SCAN_ERROR, "^ORA-00603$", DONT_CARE, NONE);
    t.log_entries = {stop, online, unmatched};
    const char* text = "Mon Jan 1 00:00:00\nORA-07445: exception\nErrors in file x:\nORA-00603: y\n";
    EXPECT_EQ(t.match_log(text, ONLINE), 2);
    EXPECT_EQ(t.current_list_id, t.log_list_id);
    EXPECT_EQ(walk(t), (std::vector<const action_entry*>{stop, online}));
    EXPECT_EQ(t.match_log(text, CONNECT), 1);
    EXPECT_EQ(walk(t), (std::vector<const action_entry*>{stop}));
    EXPECT_EQ(t.match_log(text, DONT_CARE), 2);
    EXPECT_EQ(t.match_log("nothing here\n", ONLINE), 0);
    EXPECT_EQ(t.next(), nullptr);
    EXPECT_EQ(t.match_log("", ONLINE), 0);
}

TEST(match_log, a_later_match_replaces_the_earlier_one)
{
    action_table& t = new_table();
    action_entry* error = make_entry(DBMS_ERROR, "600", DONT_CARE, EXEC);
    action_entry* log = make_entry(LOG_SCAN_ERROR, "ORA-00600", DONT_CARE, NONE);
    t.error_entries = {error, make_entry(DBMS_ERROR, "600", DONT_CARE, STOP)};
    t.log_entries = {log};
    EXPECT_EQ(t.match_error(DBMS_ERROR, 600, ONLINE), 2);
    // This leaves the walk half done. The next match must also set the cursor back, or its one
    // entry, at position 0, would be missed.
    EXPECT_EQ(t.next(), error);
    EXPECT_EQ(t.match_log("ORA-00600", ONLINE), 1);
    EXPECT_EQ(walk(t), (std::vector<const action_entry*>{log}));
}

TEST(cursor, reset_starts_the_walk_again_and_clear_forgets)
{
    action_table& t = new_table();
    EXPECT_EQ(t.current_list_id, t.no_list_id);
    EXPECT_EQ(t.next(), nullptr);

    action_entry* a = make_entry(TIMEOUT_ERROR, "1", DONT_CARE, EXEC);
    action_entry* b = make_entry(TIMEOUT_ERROR, "1", DONT_CARE, SWITCH);
    t.error_entries = {a, b};
    EXPECT_EQ(t.match_error(TIMEOUT_ERROR, 1, ONLINE), 2);
    EXPECT_EQ(walk(t), (std::vector<const action_entry*>{a, b}));
    EXPECT_EQ(t.cursor, 2);
    EXPECT_EQ(t.next(), nullptr);
    EXPECT_EQ(t.cursor, 2);
    t.reset();
    EXPECT_EQ(walk(t), (std::vector<const action_entry*>{a, b}));

    t.clear();
    EXPECT_EQ(t.cursor, 0);
    EXPECT_TRUE(t.matches.empty());
    // clear empties matches and the cursor but keeps the list chosen last.
    EXPECT_EQ(t.current_list_id, t.error_list_id);
    EXPECT_EQ(t.next(), nullptr);
}

TEST(cursor, positions_outside_the_list_give_null)
{
    action_table& t = new_table();
    t.error_entries = {make_entry(DBMS_ERROR, "1", DONT_CARE, NONE)};
    // Position 5 is outside a list of one entry. Neither this nor the unknown list id 7 below
    // moves the cursor, so the entry can still be fetched at the end.
    t.matches = {5};
    t.current_list_id = t.error_list_id;
    EXPECT_EQ(t.next(), nullptr);
    EXPECT_EQ(t.cursor, 0);
    t.matches = {0};
    t.current_list_id = 7;
    EXPECT_EQ(t.next(), nullptr);
    t.current_list_id = t.error_list_id;
    EXPECT_NE(t.next(), nullptr);
}
