/*
 * Pins the exact text of the two printed forms of action entries: print_table, which writes a
 * table's error entries to standard output, and the stream operator, which writes a single entry.
 * Enumerators appear as their numbers, and the custom flag as CUSTOM or DEFAULT, so a renumbered
 * enumerator changes the expected text too.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "captured_fd.h"
#include "table_keeper.h"

TEST(print_table, prints_nine_lines_per_error_entry)
{
    action_table& t = new_table();
    t.error_entries = {make_entry(INTERNAL_ERROR, "101", DONT_CARE, RESTART, "child died"),
                       make_entry(DBMS_ERROR, "ORA-600", ONLINE, STOP, "", TRUE)};
    // make_entry passes DONT_CARE for the new state, so another value has to be set afterwards.
    t.error_entries[1]->new_state = DISCONNECT;
    // Log entries are not printed: the expected text ends after the second error entry.
    t.log_entries = {make_entry(LOG_SCAN_ERROR, "ORA-07445", DONT_CARE, NONE)};
    captured_fd out(1);
    t.print_table();
    EXPECT_EQ(out.text(), "--------------------------------------------\n"
                          "Error_type: 3\n"
                          " Error: 101\n"
                          " Error string: 101\n"
                          "DEFAULT\n"
                          " Action: 2\n"
                          " Connect: 0\n"
                          " New_state: 0\n"
                          " Message: child died\n"
                          "--------------------------------------------\n"
                          "Error_type: 1\n"
                          " Error: ORA-600\n"
                          " Error string: ORA-600\n"
                          "CUSTOM\n"
                          " Action: 3\n"
                          " Connect: 2\n"
                          " New_state: 3\n"
                          " Message: \n");
}

TEST(print_table, an_empty_table_prints_nothing)
{
    action_table& t = new_table();
    t.log_entries = {make_entry(LOG_SCAN_ERROR, "x", DONT_CARE, NONE)};
    captured_fd out(1);
    t.print_table();
    EXPECT_EQ(out.text(), "");
}

TEST(action_entry, streams_in_eight_lines)
{
    action_entry* e = make_entry(TIMEOUT_ERROR, "2", ONLINE, SWITCH, "slow", TRUE);
    action_entry* log = make_entry(LOG_SCAN_ERROR, "ORA-0060[0-9]", DONT_CARE, EXEC, "scan");
    // The table is not destroyed, so the entries stay reachable through it.
    new_table().error_entries = {e, log};
    // exec is released with free, so its replacement must come from malloc too, as strdup's does.
    free(e->exec);
    e->exec = strdup("/bin/true");
    std::ostringstream out;
    out << *e << *log;
    EXPECT_EQ(out.str(), "Error_type: 2\nCUSTOM\n Action: 1\n Connect: 2\n New_state: 0\n"
                         " Error: 2\n Message: slow\n Execute: /bin/true\n"
                         "Error_type: 4\nDEFAULT\n Action: 4\n Connect: 0\n New_state: 0\n"
                         " Error: ORA-0060[0-9]\n Message: scan\n Execute: \n");
}
