/* The restart limit on a framework that acts on the monitor's requests: it
   counts each restart and ends the monitor, as its process monitor would,
   before the request returns; a new monitor takes over after the repair,
   until the count reaches Retry_count and the group is given over. */

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_tools.h"
#include "scenario.h"
#include "standins.h"
#include "temp_dir.h"
#include "text_search.h"

namespace {

const char ended_by_the_framework[] = "ended by the framework";

/* The requests and status reports from event position from on. */
std::vector<framework_event> events_from(const scenario& s, size_t from)
{
    std::vector<framework_event> all = s.events();
    return std::vector<framework_event>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

std::string event_pid(const framework_event& e)
{
    size_t at = e.line.find(" pid=");
    return at == std::string::npos ? "" : e.line.substr(at + 5, e.line.find(' ', at + 5) - at - 5);
}

class restart_limit : public ::testing::Test {
protected:
    scenario s;

    void SetUp() override
    {
        s.hvsim({"act", "count-restarts", "3600"});
        s.hvsim({"act", "mark-giveover", "on"});
        s.hvsim({"act", "end-caller", "on"});
    }

    /* Starts a monitor and waits until it has answered an online probe
       and reported the resource healthy. */
    void start_healthy_monitor()
    {
        size_t events = s.events().size();
        size_t trace = s.trace().size();
        s.start_monitor();
        ASSERT_GE(s.wait_status(0, events, patience), 0) << s.trace().substr(trace);
        ASSERT_TRUE(s.wait_trace("Request State: ONLINE Response : error type 0", trace, patience))
            << s.trace().substr(trace);
    }
};

} // namespace

TEST_F(restart_limit, each_restart_is_counted_and_replaces_the_monitor_until_the_group_is_given_over)
{
    // The background process is lost through the stand-in dbalive.
    SKIP_WITHOUT_STANDINS();
    /* Retry_count is 2: two restarts, then the give-over. */
    const std::vector<std::string> requests = {"RESTART", "RESTART", "GIVEOVER"};
    std::vector<pid_t> monitors;
    for (size_t round = 0; round < requests.size(); round++) {
        SCOPED_TRACE("failure " + std::to_string(round + 1));
        start_healthy_monitor();
        if (HasFatalFailure())
            return;
        monitors.push_back(s.monitor());
        size_t events = s.events().size();
        size_t trace = s.trace().size();

        s.simdbctl({"bg-stop"});
        int status = -1;
        ASSERT_TRUE(s.wait_monitor_exit(patience, &status)) << s.trace().substr(trace);
        EXPECT_EQ(status, 0) << ended_by_the_framework;

        /* The faulted status, then the one request, made by this monitor;
           it never saw the request return. */
        std::vector<framework_event> got = events_from(s, events);
        ASSERT_EQ(got.size(), 2u) << s.trace().substr(trace);
        EXPECT_EQ(got[0].status, 2);
        EXPECT_EQ(got[1].tag, requests[round]);
        EXPECT_NE(got[1].line.find(" rc=0"), std::string::npos) << got[1].line;
        EXPECT_EQ(event_pid(got[1]), std::to_string(monitors.back()));
        std::string since = s.trace().substr(trace);
        EXPECT_NE(since.find("Retry_attempts=" + std::to_string(round) + " retry_count=2 return code=" +
                             (round < 2 ? "0" : "1")),
                  std::string::npos)
            << since;
        EXPECT_EQ(since.find("failed. error"), std::string::npos) << since;
        EXPECT_EQ(since.find("Stopping fault monitor"), std::string::npos) << since;

        /* The repair, as the framework's restart would do it. */
        s.simdbctl({"bg-start"});
    }
    std::string trace = s.trace();
    EXPECT_EQ(occurrences(trace, "Restarting using hvapi_control RESTART"), 2);
    EXPECT_EQ(occurrences(trace, "Retry_count exceeded in Retry_interval"), 1);
    EXPECT_LT(trace.find("Retry_count exceeded in Retry_interval"),
              trace.find("Switching over resource group using hvapi_control GIVEOVER"));
    EXPECT_NE(monitors[0], monitors[1]);
    EXPECT_NE(monitors[1], monitors[2]);
    /* The framework's own record: two restarts counted, the group given
       over by the resource, and no monitor disabled its restart. */
    EXPECT_EQ(occurrences(read_file(s.file("cluster/restarts/ora-rg")), " RESTART \"ora-rs\"\n"), 2);
    EXPECT_NE(read_file(s.file("cluster/given-over/ora-rg")).find(" \"ora-rs\"\n"), std::string::npos);
    EXPECT_TRUE(s.vigilctl_calls().empty());
}

TEST_F(restart_limit, a_request_that_fails_is_logged_as_failed_and_not_counted)
{
    // The background process is lost through the stand-in dbalive.
    SKIP_WITHOUT_STANDINS();
    s.hvsim({"inject", "control", "6"});
    start_healthy_monitor();
    size_t events = s.events().size();

    s.simdbctl({"bg-stop"});
    int first = s.wait_control("RESTART", events, patience);
    ASSERT_GE(first, 0) << s.trace();
    ASSERT_GE(s.wait_control("RESTART", first + 1, patience), 0) << s.trace();
    /* The monitor goes on, and the count stays 0 at every decision. */
    EXPECT_TRUE(process_alive(s.monitor()));
    std::string trace = s.trace();
    EXPECT_GE(occurrences(trace, "hvapi_control RESTART failed. error framework state cannot be read or written"), 1);
    EXPECT_GE(occurrences(trace, "Retry_attempts=0 retry_count=2 return code=0"), 2);
    EXPECT_EQ(trace.find("GIVEOVER"), std::string::npos);
    EXPECT_FALSE(file_exists(s.file("cluster/restarts/ora-rg")));
}
