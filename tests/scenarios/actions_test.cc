/* What the monitor asks of the cluster framework, end to end: the restart
   limit, the restart of the resource alone, a stop with the process
   monitor's administration command, a custom action file taking precedence
   over the default one, and the forced reconnect of the connect cycle. */

#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scenario.h"
#include "standins.h"
#include "temp_dir.h"

namespace {

// Reduces the recorded events, starting at index from, to short strings that can be compared as a
// list: the tag of a control request, or "status N" for the others. An index at or past the end
// gives an empty list.
std::vector<std::string> requests_from(const scenario& s, size_t from)
{
    std::vector<std::string> result;
    std::vector<framework_event> events = s.events();
    for (size_t i = from; i < events.size(); i++)
        result.push_back(events[i].kind == "control" ? events[i].tag : "status " + std::to_string(events[i].status));
    return result;
}

TEST(actions, restart_limit_reached_gives_the_group_over_before_the_restart)
{
    SKIP_WITHOUT_STANDINS();
    scenario s;
    s.set_standard("Num_rg_restarts", 2);  /* Retry_count is 2 */
    s.start_monitor();
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    // Events of the start-up are left out by remembering how many there are before the fault is
    // caused.
    size_t before = s.events().size();

    s.simdbctl({"bg-stop"});
    // A negative result means that the request did not come in time.
    ASSERT_GE(s.wait_control("RESTART", before, patience), 0) << s.trace();
    // Both requests are preceded by a status 2, and the give-over has to come before the restart.
    std::vector<std::string> expected = {"status 2", "GIVEOVER", "status 2", "RESTART"};
    std::vector<std::string> got = requests_from(s, before);
    // Without four elements the range built on the next line would run past the end.
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), expected);
    std::string trace = s.trace();
    // Two restarts against a limit of two already count as exceeded, shown as return code 1. The
    // next test has one restart and gets 0.
    EXPECT_NE(trace.find("Retry_attempts=2 retry_count=2 return code=1"), std::string::npos);
    // find returns the largest size_t when a text is missing, so an absent first message also
    // fails this comparison.
    EXPECT_LT(trace.find("Retry_count exceeded in Retry_interval"),
              trace.find("Switching over resource group using hvapi_control GIVEOVER"));
}

TEST(actions, below_the_restart_limit_restarts_without_give_over)
{
    SKIP_WITHOUT_STANDINS();
    scenario s;
    // One restart is below the limit of two, so the plain restart follows with no give-over before
    // it.
    s.set_standard("Num_rg_restarts", 1);
    s.start_monitor();
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    size_t before = s.events().size();

    s.simdbctl({"bg-stop"});
    int request = s.wait_control("RESTART", before, patience);
    ASSERT_GE(request, 0) << s.trace();
    std::vector<std::string> got = requests_from(s, before);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], "status 2");
    EXPECT_EQ(got[1], "RESTART");
    EXPECT_NE(s.trace().find("Retry_attempts=1 retry_count=2 return code=0"), std::string::npos);
    // Searches the whole trace and not only the first two requests, so a late give-over would be
    // caught too.
    EXPECT_EQ(s.trace().find("GIVEOVER"), std::string::npos);
}

TEST(actions, resource_restart_type_restarts_the_resource_alone_and_counts_its_restarts)
{
    SKIP_WITHOUT_STANDINS();
    scenario s;
    /* The group's count would exceed the limit; the resource's does not. */
    s.set_standard("Num_rg_restarts", 5);
    // The two counts differ so that the result shows which one was used: with 0 the restart is
    // allowed, while the 5 of the group would lead to a give-over.
    s.set_standard("Num_resource_restarts", 0);
    s.start_monitor({{"RESTART_TYPE", "Resource_Restart"}});
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    size_t before = s.events().size();

    s.simdbctl({"bg-stop"});
    ASSERT_GE(s.wait_control("RESOURCE_RESTART", before, patience), 0) << s.trace();
    std::vector<std::string> got = requests_from(s, before);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], "status 2");
    EXPECT_EQ(got[1], "RESOURCE_RESTART");
    std::string trace = s.trace();
    EXPECT_NE(trace.find("RESTART_TYPE is set to: 1"), std::string::npos);
    EXPECT_NE(trace.find("Restarting using hvapi_control RESOURCE_RESTART"), std::string::npos);
    // The 0 attempts are the resource's own count, not the group's 5.
    EXPECT_NE(trace.find("Retry_attempts=0 retry_count=2 return code=0"), std::string::npos);
    EXPECT_EQ(trace.find("GIVEOVER"), std::string::npos);
}

TEST(actions, stop_entry_ends_monitoring_and_disables_the_restart_with_the_tag)
{
    SKIP_WITHOUT_STANDINS();
    scenario s;
    /* The database no longer accepts the monitor's password. */
    s.simdbctl({"login", "rdbmon"}, "another-password\n");
    // The password was changed before the start, so the first connect fails and the test waits for
    // the monitor to end rather than for a healthy state.
    s.start_monitor();

    int status = -1;
    ASSERT_TRUE(s.wait_monitor_exit(patience, &status)) << s.trace();
    // Stopping because of an action entry is an orderly end with exit status 0; the online check
    // in the next test reports the same login failure as 255.
    EXPECT_EQ(status, 0);
    std::string trace = s.trace();
    EXPECT_NE(trace.find("Stopping fault monitor: DBMS_ERROR:1017:Invalid user name or password in CONNECT_STRING"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Monitor stopped due to setup error or custom action."), std::string::npos);
    /* The tag, blank and shell characters included, is one argument. */
    EXPECT_EQ(s.vigilctl_calls(), std::vector<std::string>{"\"-s\" \"ora-rs mon;$x\""});
    std::vector<framework_event> events = s.events();
    // Exactly two reports and no restart or give-over. Both carry status 4, the first without a
    // message and the second with the reason.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].status, 4);
    EXPECT_EQ(events[0].message, "");
    EXPECT_EQ(events[1].status, 4);
    EXPECT_EQ(events[1].message, "Monitor stopped due to setup error or custom action.");
}

TEST(actions, stop_entry_in_the_online_check_exits_255)
{
    scenario s;
    s.simdbctl({"login", "rdbmon"}, "another-password\n");
    // Same wrong password as in the previous test, but the one-time check only returns a code: the
    // checks below show that it neither runs vigilctl nor sends anything to the framework.
    EXPECT_EQ(s.run_online_check(patience), 255);
    EXPECT_NE(s.trace().find("Online check Error DBMS_ERROR: 1017: Invalid user name or password"), std::string::npos);
    EXPECT_TRUE(s.vigilctl_calls().empty());
    EXPECT_TRUE(s.events().empty());
}

// Used by the next two tests. Error 99999 is what the monitor reports for a missing background
// process, and * lets the entry apply in any connection state.
const char custom_actions[] =
    "# give the group over at once when the background process is gone\n"
    "{\n"
    "    ERROR_TYPE = DBMS_ERROR; ERROR = 99999; CONNECTION_STATE = *;\n"
    "    ACTION = SWITCH; NEW_STATE = CO;\n"
    "    MESSAGE = \"custom: background process gone, giving over\";\n"
    "}\n";

TEST(actions, custom_action_file_entry_wins_over_the_default_one)
{
    SKIP_WITHOUT_STANDINS();
    // Declared before the scenario, so it is destroyed after it and the file exists for as long as
    // the scenario can read it.
    temp_dir custom;
    write_file(custom.file("custom_actions"), custom_actions);
    scenario_options options;
    options.custom_action_file = custom.file("custom_actions");
    scenario s(options);
    s.start_monitor();
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    size_t before = s.events().size();

    s.simdbctl({"bg-stop"});
    // The restart count is not raised here, so the give-over seen below comes from the SWITCH of
    // the custom entry and not from the restart limit.
    ASSERT_GE(s.wait_control("RESTART", before, patience), 0) << s.trace();
    std::vector<std::string> got = requests_from(s, before);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4),
              (std::vector<std::string>{"status 2", "GIVEOVER", "status 2", "RESTART"}));
    std::string trace = s.trace();
    size_t taking = trace.find("Taking action specified in Custom_action_file.");
    // Makes sure the message was found before its position is compared with that of the action it
    // announces.
    ASSERT_NE(taking, std::string::npos);
    EXPECT_LT(taking, trace.find("Fault monitor detected error DBMS_ERROR: 99999 CUSTOM Action=SWITCH : custom: "
                                 "background process gone, giving over"));
    // The default entry for the same error must not be applied in addition.
    EXPECT_EQ(trace.find("99999 DEFAULT"), std::string::npos);
}

TEST(actions, online_check_ignores_the_custom_action_file)
{
    SKIP_WITHOUT_STANDINS();
    temp_dir custom;
    write_file(custom.file("custom_actions"), custom_actions);
    scenario_options options;
    options.custom_action_file = custom.file("custom_actions");
    scenario s(options);
    s.simdbctl({"bg-stop"});
    // The custom file is in place, yet the trace has the default text for 99999 and not the
    // message of the custom entry.
    EXPECT_EQ(s.run_online_check(patience), 1);
    EXPECT_NE(s.trace().find("Online check Error DBMS_ERROR: 99999: Background process of the database server is "
                             "not running"),
              std::string::npos)
        << s.trace();
}

TEST(actions, connect_cycle_reconnect_finds_a_database_that_refuses_new_connections)
{
    scenario_options options;
    // A small cycle makes the forced reconnect come round soon enough for the test to wait for it.
    options.connect_cycle = 2;
    scenario s(options);
    s.start_monitor();
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace();
    size_t before = s.events().size();
    // The trace of the start-up holds a connect of its own, so only what is written after this
    // point is searched.
    size_t trace_before = s.trace().size();

    /* The open connection keeps working; only a new connect is refused. */
    s.simdbctl({"fail", "connect", "-12541"});
    ASSERT_GE(s.wait_control("RESTART", before, patience), 0) << s.trace().substr(trace_before);
    std::string trace = s.trace().substr(trace_before);
    // The order proves the cause: the monitor first drops its working connection, and only the new
    // connect then fails. The failure is set up as -12541 and appears in the trace as 12541.
    size_t forced = trace.find("Forcing disconnect");
    ASSERT_NE(forced, std::string::npos) << trace;
    EXPECT_LT(forced, trace.find("Fault monitor detected error DBMS_ERROR: 12541 DEFAULT Action=RESTART : "
                                 "Connection refused: no listener"));
    EXPECT_NE(trace.find("ONLINE state: online_count="), std::string::npos);
    EXPECT_NE(trace.find("CHILD: Received message : DISCONNECT 3"), std::string::npos);
}

} // namespace
