// The monitor program's start-up: options, usage errors, the trace set-up,
// the resource's validation and the online check, run as the real program.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe_fixture.h"

namespace {

// Runs the real program to its end with different command lines and judges it by exit status,
// standard error, trace and event log. Here 1 stands for a usage error and 2 for a start-up that
// fails later, on the resource or the action file. An online check, chosen with -c, ends with 0
// for a healthy instance or with a status that depends on the matched action. Properties and
// instance settings are written before run. Tests with several rounds remove the trace file in
// between, so that no round is judged by older text.
const std::string usage_text =
    "Usage:\n"
    "\trdbmon_probe -R resource -T type -G group [ -c ] [ -d level] [-f action file]\n"
    "\t -c : return after successful connect\n"
    "\t -d level : Debug level \n"
    "\t -f file  : action file name \n";

// The same message can come from either mode, and the prefix tells which: runs with -c are checked
// against online_ident, normal runs against monitor_ident.
const std::string monitor_ident = "HV[QELNnudb.rdbmon.monitor]:ora-rg:ora-rs: ";
const std::string online_ident = "HV[QELNnudb.rdbmon.online_check]:ora-rg:ora-rs: ";

class startup_test : public probe_fixture {};

struct usage_case {
    const char* name;
    std::vector<std::string> args;
};

} // namespace

TEST_F(startup_test, UsageErrorsExitWithOneAndTheUsageText)
{
    healthy_resource();
    const std::string file = action_file("default", "");
    const std::vector<std::string> names = {"-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg"};
    // Appends the extra arguments to a command line that is complete without them, so that they
    // alone cause the error: with({"-x"}) gives -d 1, the three names and then -x.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"-d", "1"};
        args.insert(args.end(), names.begin(), names.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // The last four cases are spelled out because with would supply the very option that they
    // leave out. In the case of -R without its value the option comes last, so that no following
    // word can be taken as its value.
    const usage_case cases[] = {
        {"-g with its argument", with({"-g", "x"})},
        {"-R twice", with({"-R", "other"})},
        {"-T twice", with({"-T", "other"})},
        {"-G twice", with({"-G", "other"})},
        {"-f twice", with({"-f", file, "-f", file})},
        {"unknown option", with({"-x"})},
        {"-R without its value", {"-d", "1", "-T", "ora-type", "-G", "ora-rg", "-R"}},
        {"no -R", {"-d", "1", "-T", "ora-type", "-G", "ora-rg"}},
        {"no -T", {"-d", "1", "-R", "ora-rs", "-G", "ora-rg"}},
        {"no -G", {"-d", "1", "-R", "ora-rs", "-T", "ora-type"}},
    };
    for (const usage_case& c : cases) {
        SCOPED_TRACE(c.name);
        remove(trace_path.c_str());
        EXPECT_EQ(run(c.args), 1);
        // The comparison is for equality, so nothing but the usage text may appear on standard
        // error.
        EXPECT_EQ(stderr_text(), usage_text);
        EXPECT_NE(trace_text().find("Monitor initialization error. Incorrect arguments\n"),
                  std::string::npos)
            << trace_text();
        // Nothing beyond the start-up: no monitor object, no probe.
        EXPECT_EQ(trace_text().find("CONNECT_STRING"), std::string::npos);
    }
}

TEST_F(startup_test, NoArgumentsIsAUsageError)
{
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(stderr_text(), usage_text);
}

TEST_F(startup_test, RepeatedTagAndLevelAreAccepted)
{
    // -p and -d twice, -c twice; without -f the online check ends with 2.
    healthy_resource();
    // The later level has to win: with 0 nothing would be traced, and the message checked below
    // would be missing. Exit status 2 instead of 1 shows that the repeated options passed the
    // scan.
    EXPECT_EQ(run({"-d", "0", "-p", "a", "-c", "-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg",
                   "-p", "b", "-c", "-d", "1"}),
              2);
    EXPECT_NE(trace_text().find(online_ident + "Configuration file not found.\n"),
              std::string::npos)
        << trace_text();
}

TEST_F(startup_test, AnArgumentThatIsNoOptionEndsTheScan)
{
    healthy_resource();
    // A second -R and a -g are both usage errors, as the test above shows. Status 2 and an empty
    // standard error prove that the words after "extra" were not read as options.
    EXPECT_EQ(run({"-d", "1", "-c", "-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg", "extra", "-R",
                   "again", "-g", "x"}),
              2);
    EXPECT_EQ(stderr_text(), "");
    EXPECT_NE(trace_text().find("Configuration file not found."), std::string::npos);
}

TEST_F(startup_test, ResourceWithoutConnectStringExitsWithTwo)
{
    // A property that is missing, one that is empty and one of the wrong type must all count as no
    // connect string.
    const std::vector<std::vector<std::string>> properties = {
        {"extension ORACLE_SID string ORCL"},
        {"extension CONNECT_STRING string "},
        {"extension CONNECT_STRING integer 5"},
    };
    for (const auto& lines : properties) {
        SCOPED_TRACE(lines[0]);
        set_properties(lines);
        remove(trace_path.c_str());
        EXPECT_EQ(run({"-d", "1", "-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg"}), 2);
        EXPECT_NE(trace_text().find(monitor_ident + "Initialization error. CONNECT_STRING is NULL\n"),
                  std::string::npos)
            << trace_text();
    }
    // Checked after the loop, so it covers all three runs.
    EXPECT_EQ(events(), "") << "no status is reported";
}

TEST_F(startup_test, ResourceThatCannotBeOpenedExitsWithTwo)
{
    // No property file: the framework does not know the resource (code 3).
    EXPECT_EQ(run({"-c", "-d", "1", "-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg"}), 2);
    const std::string text = trace_text();
    EXPECT_NE(text.find(online_ident +
                        "Monitor initialization error. Unable to open resource: ora-rs Group: "
                        "ora-rg: error 3\n"),
              std::string::npos)
        << text;
    // The failed opening does not end the start-up by itself; the check of the connect string
    // still follows, so both messages appear.
    EXPECT_NE(text.find(online_ident + "Initialization error. CONNECT_STRING is NULL\n"),
              std::string::npos)
        << text;
}

TEST_F(startup_test, TraceLevelComesFromTheResourceWithoutANonNegativeLevel)
{
    // Both command lines leave the choice to DEBUG_LEVEL: the first gives no level, the second a
    // negative one.
    const std::vector<std::vector<std::string>> runs = {
        {"-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg"},
        {"-d", "-4", "-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg"},
    };
    // The connect string is left out on purpose: the program then ends with 2 after reading the
    // properties instead of staying on as a monitor.
    set_properties({"extension DEBUG_LEVEL integer 2"});
    for (const auto& args : runs) {
        remove(trace_path.c_str());
        EXPECT_EQ(run(args), 2);
        EXPECT_NE(trace_text().find("Reading property value for CONNECT_STRING\n"), std::string::npos)
            << trace_text();
    }
    // A level that is not a number is 0: nothing is traced.
    remove(trace_path.c_str());
    // The 0 that comes from "x" is not negative, so it overrides the level 2 of the resource.
    EXPECT_EQ(run({"-d", "x", "-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg"}), 2);
    EXPECT_EQ(trace_text(), "");
}

TEST_F(startup_test, TraceFileNameEndingInAPeriodGetsTheResourceName)
{
    const std::string prefix = dir.file("monitor.");
    env["DEBUG_LOGFILE"] = prefix;
    EXPECT_EQ(run({"-d", "1", "-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg"}), 2);
    // The name after the period is the resource's, here "monitor." and "ora-rs", giving
    // monitor.ora-rs in the temporary folder.
    EXPECT_NE(read_file(prefix + "ora-rs").find("CONNECT_STRING is NULL"), std::string::npos);
    EXPECT_EQ(stderr_text(), "");
}

TEST_F(startup_test, TraceFileNameTooLongIsRefused)
{
    // 250 characters and a period, then the resource name: beyond 255.
    const std::string prefix = dir.file("") + std::string(249 - dir.path().size(), 't') + ".";
    ASSERT_EQ(prefix.size(), 251u);
    env["DEBUG_LOGFILE"] = prefix;
    EXPECT_EQ(run({"-d", "1", "-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg"}), 2);
    const std::string err = strip_time_stamps(stderr_text());
    EXPECT_NE(err.find(monitor_ident + "Trace file name " + prefix +
                       "ora-rs is longer than 255 characters; tracing to standard error\n"),
              std::string::npos)
        << err;
    // The trace goes on on standard error.
    EXPECT_NE(err.find("Initialization error. CONNECT_STRING is NULL"), std::string::npos) << err;
    EXPECT_FALSE(file_exists(prefix + "ora-rs"));
}

TEST_F(startup_test, OnlineCheckOfAHealthyInstanceReturnsZero)
{
    ASSERT_TRUE(simdbctl({"bg-start"}));
    healthy_resource();
    const std::string file = action_file("default", "");
    // Although -c is described as returning after the connect, the check also makes one online
    // probe, as the two received messages show.
    EXPECT_EQ(run({"-c", "-d", "2", "-p", "tag", "-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg",
                   "-f", file}),
              0);
    const std::string text = trace_text();
    EXPECT_NE(text.find("CHILD: Received message : CONNECT 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CHILD: Received message : ONLINE 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CHILD: Connecting to ORCL as scott\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("tiger"), std::string::npos) << "the password never shows";
    // Nothing is reported to the framework by an online check.
    EXPECT_EQ(events(), "");
}

TEST_F(startup_test, OnlineCheckOutcomeFollowsTheMatchedEntry)
{
    struct outcome {
        const char* action;
        int status;
    };
    // An exit status holds only eight bits, so 255 is the highest value a caller can see, and it
    // keeps STOP apart from the other two actions.
    const outcome outcomes[] = {{"RESTART", 1}, {"SWITCH", 1}, {"STOP", 255}};
    // The instance knows the user with one password while the resource uses another, so the
    // connection is refused with 1017. No background process is needed, because the check fails
    // before an online probe.
    ASSERT_TRUE(simdbctl({"login", "scott"}, "tiger\n"));
    healthy_resource("scott/Bad7secret");
    for (const outcome& o : outcomes) {
        SCOPED_TRACE(o.action);
        remove(trace_path.c_str());
        const std::string file =
            action_file("default", std::string("{ ERROR_TYPE = DBMS_ERROR; ERROR = 1017; "
                                               "CONNECTION_STATE = CO; ACTION = ") +
                                       o.action + "; MESSAGE = \"login refused\" }\n");
        EXPECT_EQ(run({"-c", "-d", "1", "-R", "ora-rs", "-T", "ora-type", "-G", "ora-rg", "-f", file}),
                  o.status);
        const std::string text = trace_text();
        EXPECT_NE(text.find(online_ident + "Online check Error DBMS_ERROR: 1017: login refused\n"),
                  std::string::npos)
            << text;
        // The password from the connect string must stay out of the trace when the login fails,
        // too.
        EXPECT_EQ(text.find("Bad7secret"), std::string::npos) << text;
    }
    // Nothing is restarted, given over or reported.
    EXPECT_EQ(events(), "");
}
