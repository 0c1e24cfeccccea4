/* The failures an operator cares about, each against the real monitor with
   the example default action file: in normal mode the monitor must ask the
   framework for what the file says (and for nothing when the database still
   answers), and recover once the database is repaired; with -c the online
   check must exit with the file's verdict and ask nothing of the framework. */

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "scenario.h"
#include "standins.h"
#include "text_search.h"

namespace {

struct failure_mode {
    const char* name;
    std::function<void(scenario&)> inject;
    std::function<void(scenario&)> repair;
    const char* first;          /* what the monitor logs before it acts, null for nothing */
    const char* detected;       /* what the monitor logs when it acts (normal mode) */
    const char* control;        /* what it asks of the framework, null for nothing */
    int online_check_status;    /* exit status of -c with the fault present */
    const char* online_message; /* what -c logs, null for nothing */
    bool seen_through_dbalive = false; /* needs the stand-in at dbalive's fixed path */
};

const failure_mode modes[] = {
    {"refused_connections", [](scenario& s) { s.simdbctl({"down"}); }, [](scenario& s) { s.simdbctl({"up"}); },
     "Fault monitor detected error DBMS_ERROR: 1012 DEFAULT Action=NONE : Not logged on to the database; "
     "reconnecting",
     "Fault monitor detected error DBMS_ERROR: 1034 DEFAULT Action=RESTART : Database instance is not available",
     "RESTART", 1, "Online check Error DBMS_ERROR: 1034: Database instance is not available"},
    {"hang", [](scenario& s) { s.simdbctl({"hang", "sysstat-open", "60"}); },
     [](scenario& s) { s.simdbctl({"hang", "sysstat-open", "0"}); },
     "Fault monitor probe response time exceeded timeout (2 secs).",
     "Fault monitor detected error TIMEOUT_ERROR: 1 DEFAULT Action=RESTART : Probe timed out: the database does "
     "not answer",
     "RESTART", 1, "Online check Error TIMEOUT_ERROR: 1: Probe timed out: the database does not answer"},
    {"background_process_lost", [](scenario& s) { s.simdbctl({"bg-stop"}); },
     [](scenario& s) { s.simdbctl({"bg-start"}); }, nullptr,
     "Fault monitor detected error DBMS_ERROR: 99999 DEFAULT Action=RESTART : Background process of the database "
     "server is not running",
     "RESTART", 1, "Online check Error DBMS_ERROR: 99999: Background process of the database server is not running",
     true},
    {"archive_destination_error",
     [](scenario& s) {
         s.simdbctl({"dest", "1", "ERROR", "PRIMARY", s.database() + "/arch", "ORA-19504: failed to create file"});
     },
     [](scenario& s) { s.simdbctl({"dest", "1", "VALID", "PRIMARY", s.database() + "/arch", ""}); }, nullptr,
     "has error condition 'ORA-19504: failed to create file'. Fault monitor transactions will be disabled", nullptr,
     0, nullptr},
    {"alert_log_line", [](scenario& s) { s.simdbctl({"alert", "ORA-00474: SMON process terminated with error"}); },
     [](scenario&) {}, nullptr,
     "Fault monitor detected error LOG_SCAN_ERROR: <ORA-0047[0-9]> DEFAULT Action=RESTART : A background process "
     "of the instance terminated",
     "RESTART", 0, nullptr},
};

void PrintTo(const failure_mode& mode, std::ostream* out)
{
    *out << mode.name;
}

class failure_modes : public testing::TestWithParam<failure_mode> {};

TEST_P(failure_modes, normal_mode_asks_what_the_action_file_says_and_recovers)
{
    const failure_mode& mode = GetParam();
    if (mode.seen_through_dbalive)
        SKIP_WITHOUT_STANDINS();
    scenario_options options;
    options.probe_timeout = 2;
    scenario s(options);
    s.start_monitor();
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    size_t events_before = s.events().size();
    size_t trace_before = s.trace().size();

    mode.inject(s);
    ASSERT_TRUE(s.wait_trace(mode.detected, trace_before, patience)) << s.trace().substr(trace_before);
    if (mode.first != nullptr) {
        std::string text = s.trace().substr(trace_before);
        size_t first = text.find(mode.first);
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_LT(first, text.find(mode.detected));
    }

    if (mode.control != nullptr) {
        int request = s.wait_control(mode.control, events_before, patience);
        ASSERT_GE(request, 0) << s.trace().substr(trace_before);
        std::vector<framework_event> events = s.events();
        /* The resource is reported faulted right before the request, and
           nothing else was asked. */
        ASSERT_GT(request, static_cast<int>(events_before));
        EXPECT_EQ(events[request - 1].kind, "setstatus");
        EXPECT_EQ(events[request - 1].status, 2);
        for (size_t i = events_before; i < static_cast<size_t>(request) - 1; i++)
            ADD_FAILURE() << "unexpected event before the request: " << events[i].line;

        /* Repaired as the framework's restart would, it is healthy again. */
        mode.repair(s);
        EXPECT_GE(s.wait_status(0, request, patience), 0) << s.trace().substr(trace_before);
    } else {
        /* The database still answers: two more probes pass and nothing is
           asked of the framework. */
        int answered = occurrences(s.trace(), "Request State: ONLINE Response : error type 0");
        EXPECT_TRUE(s.wait_trace_count("Request State: ONLINE Response : error type 0", answered + 2, patience));
        EXPECT_TRUE(s.wait_trace("CHILD: oracle_transaction: transactions disabled", trace_before, patience));
        EXPECT_EQ(s.events().size(), events_before) << s.events().back().line;
        size_t trace_repaired = s.trace().size();
        mode.repair(s);
        EXPECT_TRUE(s.wait_trace("Archive log destination error condition is now clear", trace_repaired, patience));
        EXPECT_EQ(s.events().size(), events_before);
    }
}

TEST_P(failure_modes, online_check_exits_with_the_action_files_verdict)
{
    const failure_mode& mode = GetParam();
    if (mode.seen_through_dbalive)
        SKIP_WITHOUT_STANDINS();
    scenario_options options;
    options.probe_timeout = 2;
    scenario s(options);
    mode.inject(s);

    int status = s.run_online_check(patience);
    EXPECT_EQ(status, mode.online_check_status) << s.trace();
    std::string trace = s.trace();
    EXPECT_NE(trace.find("monitor started for database online check"), std::string::npos);
    if (mode.online_message != nullptr) {
        EXPECT_NE(trace.find(mode.online_message), std::string::npos) << trace;
    }
    EXPECT_EQ(trace.find("Online check Error"), mode.online_message != nullptr ? trace.find(mode.online_message)
                                                                               : std::string::npos);
    /* The online check reports nothing to the framework and restarts nothing. */
    EXPECT_TRUE(s.events().empty()) << s.events().front().line;
}

INSTANTIATE_TEST_SUITE_P(scenarios, failure_modes, testing::ValuesIn(modes),
                         [](const testing::TestParamInfo<failure_mode>& info) { return info.param.name; });

} // namespace
