// The test transaction of the real monitor when one of its statements
// fails: the outcome, the statements that ran, and the next transaction.

#include <signal.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "probe_fixture.h"

namespace {

// The statements of one test transaction, in order.
const std::vector<std::string> transaction = {"drop", "create", "insert", "commit",
                                              "update", "commit", "drop", "commit"};

struct failure_case {
    const char* name;
    size_t index; // of the failing statement in transaction
    const char* kind;
    const char* nth; // of its kind
    int code;        // forced on it
    const char* traced;
};

const failure_case cases[] = {
    {"first-drop", 0, "drop", "1", -1555, " CHILD: DROP TABLE : SQL error: -1555 : "},
    {"create", 1, "create", "1", -1555, "CHILD: oracle_transaction failed at : location -1555 : "},
    {"insert", 2, "insert", "1", -1555, "CHILD: oracle_transaction failed at : location -1555 : "},
    {"first-commit", 3, "commit", "1", -1555, "CHILD: oracle_transaction failed at : location -1555 : "},
    {"update", 4, "update", "1", -1555, "CHILD: oracle_transaction failed at : location -1555 : "},
    {"second-commit", 5, "commit", "2", -1555, "CHILD: oracle_transaction failed at : location -1555 : "},
    {"final-drop", 6, "drop", "2", -1555, "CHILD: oracle_transaction failed at : location -1555 : "},
    {"final-commit", 7, "commit", "3", -1555, "CHILD: oracle_transaction failed at : location -1555 : "},
};

void PrintTo(const failure_case& c, std::ostream* os)
{
    *os << c.name;
}

// The (kind, code) of the transaction statements in the statement log.
std::vector<std::pair<std::string, int>> transaction_statements(const std::string& log)
{
    std::vector<std::pair<std::string, int>> found;
    for (const std::string& line : lines_of(log)) {
        std::istringstream words(line);
        std::string pid, kind;
        int code = 0;
        words >> pid >> kind >> code;
        if (kind == "drop" || kind == "create" || kind == "insert" || kind == "update" || kind == "commit")
            found.emplace_back(kind, code);
    }
    return found;
}

class transaction_test : public probe_fixture, public ::testing::WithParamInterface<failure_case> {};

} // namespace

TEST_P(transaction_test, FailureAtOneStatementStopsTheTransactionThereAndTheNextRecovers)
{
    const failure_case& c = GetParam();
    ASSERT_TRUE(simdbctl({"bg-start"}));
    ASSERT_TRUE(simdbctl({"fail", c.kind, std::to_string(c.code), c.nth}));
    healthy_resource();
    start({"-d", "2", "-R", resource, "-T", "ora-type", "-G", group, "-f", action_file("default", "")});
    ASSERT_TRUE(trace_shows("CHILD: Transaction result : ", 2)) << trace_text();
    ASSERT_TRUE(monitor.signal(SIGTERM));
    EXPECT_EQ(monitor.wait(5000), 0);

    const std::string text = trace_text();
    const std::vector<std::string> results = lines_with(text, "CHILD: Transaction result : ");
    ASSERT_GE(results.size(), 2u) << text;
    EXPECT_EQ(results[0], "CHILD: Transaction result : " + std::to_string(c.code)) << text;
    EXPECT_EQ(results[1], "CHILD: Transaction result : 0") << text;
    EXPECT_EQ(occurrences(text, std::string(c.traced) + "SIMDB-01555: forced by the instance settings\n"), 1)
        << text;

    // The first transaction ran up to the failing statement; the next one ran
    // in full, its first drop finding the table that a failure left.
    std::vector<std::pair<std::string, int>> expected;
    for (size_t i = 0; i <= c.index; ++i)
        expected.emplace_back(transaction[i], i == c.index ? c.code : i == 0 ? -942 : 0);
    const bool table_left = c.index >= 2 && c.index <= 6;
    for (size_t i = 0; i < transaction.size(); ++i)
        expected.emplace_back(transaction[i], i == 0 && !table_left ? -942 : 0);
    std::vector<std::pair<std::string, int>> seen = transaction_statements(statements());
    ASSERT_GE(seen.size(), expected.size()) << statements();
    seen.resize(expected.size());
    EXPECT_EQ(seen, expected) << statements();
    // The forced code fired once and is gone from the settings.
    EXPECT_EQ(read_file(db_dir + "/settings").find("fail "), std::string::npos) << read_file(db_dir + "/settings");
}

INSTANTIATE_TEST_SUITE_P(Statements, transaction_test, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<failure_case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });
