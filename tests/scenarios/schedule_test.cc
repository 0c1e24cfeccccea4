/* When the real monitor probes: the 2-second re-probes after a connect that
   fails, and a wall clock set back or forward by an hour. The probe times
   are taken by the test's own monotonic clock as each request reaches the
   probe child (its trace line). */

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_tools.h"
#include "run_program.h"
#include "scenario.h"
#include "temp_dir.h"
#include "text_search.h"

namespace {

/* Connects refused by the instance are only logged. */
const char* const refused_connect_is_logged =
    "{\n"
    "    ERROR_TYPE = DBMS_ERROR;\n"
    "    ERROR = 1034;\n"
    "    CONNECTION_STATE = *;\n"
    "    ACTION = NONE;\n"
    "    NEW_STATE = *;\n"
    "    MESSAGE = \"Instance refuses connects\";\n"
    "}\n";

/* The moments at which a text showed up in a monitor's trace, once per
   occurrence. */
class arrivals {
public:
    arrivals(const scenario& s, const std::string& text) : s(s), text(text) {}

    /* Notes the occurrences that came since the last look. */
    void look()
    {
        const size_t seen = static_cast<size_t>(occurrences(s.trace(), text));
        while (times.size() < seen)
            times.push_back(monotonic_seconds());
    }

    size_t count() const { return times.size(); }
    double last() const { return times.back(); }

    std::vector<double> gaps() const
    {
        std::vector<double> result;
        for (size_t i = 1; i < times.size(); i++)
            result.push_back(times[i] - times[i - 1]);
        return result;
    }

private:
    const scenario& s;
    std::string text;
    std::vector<double> times;
};

std::string show(const std::vector<double>& gaps)
{
    std::string text;
    for (double g : gaps)
        text += std::to_string(g) + " ";
    return text;
}

TEST(schedule, a_refused_connect_is_followed_by_three_2_second_re_probes_then_the_interval)
{
    // Twenty monitors at once, each against its own instance that refuses
    // connects: every one must see its child gone after the failed connect.
    const int runs = 20;
    const double interval = 5;
    const std::vector<double> targets = {2, 2, 2, interval};

    std::vector<std::unique_ptr<scenario>> scenarios;
    std::vector<arrivals> probes;
    scenario_options options;
    options.probe_interval = static_cast<int>(interval);
    for (int i = 0; i < runs; i++) {
        scenarios.emplace_back(new scenario(options));
        scenario& s = *scenarios.back();
        write_file(s.file("custom"), refused_connect_is_logged);
        s.set_extension("CUSTOM_ACTION_FILE", "string", s.file("custom"));
        s.simdbctl({"down"});
    }
    for (auto& s : scenarios) {
        s->start_monitor();
        probes.emplace_back(*s, "CHILD: Received message : CONNECT");
    }

    const double deadline = monotonic_seconds() + 2 * patience + 6 + interval;
    for (;;) {
        bool all = true;
        for (arrivals& a : probes) {
            a.look();
            all = all && a.count() > targets.size();
        }
        if (all || monotonic_seconds() > deadline)
            break;
        sleep_seconds(0.02);
    }

    for (int i = 0; i < runs; i++) {
        const std::vector<double> gaps = probes[i].gaps();
        ASSERT_GT(gaps.size(), targets.size() - 1) << "run " << i << ": " << show(gaps) << scenarios[i]->trace();
        for (size_t g = 0; g < targets.size(); g++)
            EXPECT_NEAR(gaps[g], targets[g], 1.0) << "run " << i << " gap " << g << ": " << show(gaps);
        EXPECT_NE(scenarios[i]->trace().find("Fault monitor detected error DBMS_ERROR: 1034 CUSTOM Action=NONE"),
                  std::string::npos);
    }
    // Every monitor and instance ends before the first scenario looks for
    // what its monitor left behind.
    for (auto& s : scenarios)
        EXPECT_EQ(s->signal_monitor(SIGTERM, patience), 0);
    for (auto& s : scenarios)
        s->simdbctl({"bg-stop"});
}

/* The libfaketime preload, "" when this machine has none. */
const char* const faketime_library = FAKETIME_LIBRARY;

class clock_step : public testing::Test {
protected:
    void SetUp() override
    {
        if (faketime_library[0] == '\0' || access(faketime_library, R_OK) != 0)
            GTEST_SKIP() << "libfaketime (Debian package faketime) is not installed";
    }

    /* Sets the offset of the wall clock that the monitor sees. */
    static void set_offset(const scenario& s, const std::string& offset)
    {
        write_file(s.file("faketime.new"), offset + "\n");
        ASSERT_EQ(rename(s.file("faketime.new").c_str(), s.file("faketime").c_str()), 0);
    }

    static std::map<std::string, std::string> faked_clock(const scenario& s)
    {
        const char* asan = getenv("ASAN_OPTIONS");
        std::string asan_options = asan != nullptr && asan[0] != '\0' ? std::string(asan) + ":" : "";
        return {{"LD_PRELOAD", faketime_library},
                {"FAKETIME_TIMESTAMP_FILE", s.file("faketime")},
                {"FAKETIME_NO_CACHE", "1"},
                {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                {"DONT_FAKE_MONOTONIC", "1"},
                {"ASAN_OPTIONS", asan_options + "verify_asan_link_order=0"}};
    }
};

TEST_F(clock_step, the_wait_for_a_probe_never_outlasts_the_interval)
{
    const int interval = 3;
    scenario_options options;
    options.probe_interval = interval;
    scenario s(options);
    set_offset(s, "+0");
    s.start_monitor(faked_clock(s));
    ASSERT_TRUE(s.wait_healthy(patience)) << s.trace() << s.monitor_stderr();

    arrivals probes(s, "Request State: ONLINE Response : error type 0");
    for (const char* offset : {"-3600", "+3600", "+0"}) {
        // Just after a probe, the clock moves by an hour.
        probes.look();
        const size_t before = probes.count();
        while (probes.count() == before && monotonic_seconds() < probes.last() + patience) {
            sleep_seconds(0.02);
            probes.look();
        }
        ASSERT_GT(probes.count(), before) << s.trace();
        const double stepped = monotonic_seconds();
        const size_t trace_at = s.trace().size();
        set_offset(s, offset);

        while (probes.count() == before + 1 && monotonic_seconds() < stepped + patience) {
            sleep_seconds(0.02);
            probes.look();
        }
        ASSERT_GT(probes.count(), before + 1) << offset << ": no probe\n" << s.trace().substr(trace_at);
        // Set back, the clock may not delay the next probe; set forward, it
        // may bring it on at once.
        EXPECT_LE(probes.last() - stepped, interval + 1.0) << offset;
        const std::string after = s.trace().substr(trace_at);
        for (const std::string& line : lines_of(after)) {
            const size_t at = line.find("going into sleep for ");
            if (at != std::string::npos) {
                EXPECT_LE(atol(line.c_str() + at + 21), interval) << offset << ": " << line;
            }
        }
    }
}

} // namespace
