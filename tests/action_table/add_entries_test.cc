/*
 * Checks how add_entries fills a table from parser results, above all its limit of 1024 entries,
 * and how the action_entry constructor treats its string arguments. The limit tests skip the
 * parser and pass numbered hand-made results, so the last error_number kept shows where the list
 * was cut. The trace file and the captured stderr show which outlets got the report.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "captured_fd.h"
#include "load_test_fixture.h"

namespace {

// Results as the reader delivers them, built by hand; the texts of the
// entries pass to add_entries, the records stay with the test.
class hand_made_results {
public:
    explicit hand_made_results(int count)
    {
        for (int i = 0; i < count; i++) {
            parse_entry_t* e = static_cast<parse_entry_t*>(calloc(1, sizeof(parse_entry_t)));
            e->error_type = DBMS_ERROR;
            // The text is the entry's own index, so of 1025 entries the last one kept must be
            // number 1023.
            e->error = strdup(std::to_string(i).c_str());
            records.push_back(e);
        }
        results.input = nullptr;
        results.errors = nullptr;
        results.error_count = 0;
        results.entry_count = count;
        // Taken after the loop because push_back may move the storage; records must not grow while
        // results is in use.
        results.entries = records.data();
    }
    ~hand_made_results()
    {
        for (parse_entry_t* e : records)
            free(e);
    }
    parser_results_t results;

private:
    std::vector<parse_entry_t*> records;
};

} // namespace

TEST_F(load_test, add_entries_looks_at_1024_entries_at_most)
{
    hand_made_results over(1025);
    table.log_to_syslog = 1;
    table.print_to_stderr = 1;
    captured_fd err;
    table.add_entries(&over.results, FALSE);
    const std::string report = "Number of entries exceeds 1024: Remaining entries will be ignored.";
    EXPECT_EQ(trace_text(), report + "\n" + logged(report));
    EXPECT_EQ(err.text(), report + "\n");
    ASSERT_EQ(table.error_entries.size(), 1024u);
    EXPECT_EQ(table.error_entries.back()->error_number, 1023);

    hand_made_results full(1024);
    action_table& second = new_table();
    second.log_to_syslog = 1;
    second.print_to_stderr = 1;
    // Empties the trace, which still holds the first table's report, before the second table is
    // checked.
    write_file(dir.file("trace"), "");
    // Exactly 1024 entries are within the limit, so nothing is reported.
    second.add_entries(&full.results, TRUE);
    EXPECT_EQ(trace_text(), "");
    EXPECT_EQ(second.error_entries.size(), 1024u);
}

TEST_F(load_test, add_entries_reports_the_limit_only_to_the_outlets_that_are_on)
{
    hand_made_results over(1030);
    captured_fd err;
    table.add_entries(&over.results, TRUE);
    // With both outlets off, the trace still gets the report, but without a system-log copy.
    EXPECT_EQ(trace_text(), "Number of entries exceeds 1024: Remaining entries will be ignored.\n");
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(table.error_entries.size(), 1024u);
}

TEST(action_entry, constructor_copies_and_takes_over)
{
    char* error = strdup("ORA-600");
    const std::string source = "-1012 text";
    action_entry* e = new action_entry(DBMS_ERROR, TRUE, STOP, CONNECT, ONLINE, error, source.c_str(), "m", "x");
    new_table().error_entries.push_back(e);
    EXPECT_EQ(e->error, error);
    EXPECT_STREQ(e->error_string, "-1012 text");
    EXPECT_NE(e->error_string, source.c_str());
    // The number comes from the source text: "-1012 text" gives -1012, while "ORA-600" starts with
    // no number.
    EXPECT_EQ(e->error_number, -1012);
    EXPECT_STREQ(e->message, "m");
    EXPECT_STREQ(e->exec, "x");
    EXPECT_EQ(e->custom, TRUE);
    EXPECT_EQ(e->action, STOP);
    EXPECT_EQ(e->connection_state, CONNECT);
    EXPECT_EQ(e->new_state, ONLINE);

    action_entry* empty = new action_entry(TIMEOUT_ERROR, FALSE, NONE, DONT_CARE, DONT_CARE, nullptr, nullptr,
                                           nullptr, nullptr);
    new_table().error_entries.push_back(empty);
    // Null strings become empty ones, so readers of an entry need no null checks.
    EXPECT_STREQ(empty->error, "");
    EXPECT_STREQ(empty->error_string, "");
    EXPECT_EQ(empty->error_number, 0);
    EXPECT_STREQ(empty->message, "");
    EXPECT_STREQ(empty->exec, "");
}
