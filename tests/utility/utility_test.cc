// Resource properties through utility, against the simulated framework:
// the converters' rules, the reopen after an out-of-date handle, what is
// logged and traced, and the connect string's password kept out of the
// trace.

#include "utility.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "syslog_recorder.h"
#include "syslog_wrapper.h"
#include "temp_dir.h"
#include "trace_guard.h"

namespace {

// The prefix that a logged message carries in the trace, made of the names that SetUp gives to
// log_initialize. The recorded log messages come without it.
const std::string ident = "HV[QELNnudb.rdbmon.monitor]:ora-rg:ora-rs: ";

// Each line holds the kind, name, type and value of one property. Num_resource_restarts is absent,
// which the test for a missing standard property relies on; another test appends it.
const char properties[] =
    "extension TEXT string hello world\n"
    "extension COUNT integer 42\n"
    "extension NEGATIVE integer -7\n"
    "extension ON boolean TRUE\n"
    "extension OFF boolean FALSE\n"
    "standard Retry_count integer -3\n"
    "standard Thorough_probe_interval integer -60\n"
    "standard Num_rg_restarts integer 2\n";

// The handle and the two names are shared by the whole program and would outlive a test. Setting
// the names to null lets the next open start as if none had been given, and makes a repeated call
// harmless.
void forget_resource()
{
    utility::close_resource();
    free(utility::resource);
    free(utility::resource_group);
    utility::resource = nullptr;
    utility::resource_group = nullptr;
}

// Lets the case tables name a converter, which convert turns into the matching call. A new entry
// needs a case there and, if its default is not 999, a branch in convert_default.
enum converter_t { STRING, INT, LONG, BOOL, STANDARD_INT, STANDARD_LONG };

// Keeping the value as text lets one table compare strings, booleans, ints and longs alike.
struct outcome {
    int rc;
    std::string value; // the caller's variable afterwards, as text
};

/* Runs one converter on a variable that holds its default ("default" or
   999; 5 for a boolean, so that FALSE shows as a change). */
outcome convert(converter_t converter, const char* name)
{
    switch (converter) {
    case STRING: {
        static const char default_text[] = "default";
        char* value = const_cast<char*>(default_text);
        const int rc = utility::string_property_value(name, &value);
        const std::string text = value;
        // A changed pointer means that the converter stored a string which the caller must free.
        // Comparing addresses instead of texts keeps free away from the static default, and the
        // text was copied beforehand.
        if (value != default_text)
            free(value);
        return {rc, text};
    }
    case INT: {
        int value = 999;
        const int rc = utility::int_property_value(name, &value);
        return {rc, std::to_string(value)};
    }
    case LONG: {
        long value = 999;
        const int rc = utility::long_property_value(name, &value);
        return {rc, std::to_string(value)};
    }
    case BOOL: {
        boolean_t value = 5;
        const int rc = utility::bool_property_value(name, &value);
        return {rc, std::to_string(value)};
    }
    case STANDARD_INT: {
        int value = 999;
        const int rc = utility::standard_int_property_value(name, &value);
        return {rc, std::to_string(value)};
    }
    case STANDARD_LONG: {
        long value = 999;
        const int rc = utility::standard_long_property_value(name, &value);
        return {rc, std::to_string(value)};
    }
    }
    // Every case above returns, so this serves just values outside the enumeration.
    return {-1, ""};
}

// What convert reports when the converter left the variable alone. It must agree with the starting
// values there.
std::string convert_default(converter_t converter)
{
    return converter == STRING ? "default" : converter == BOOL ? "5" : "999";
}

// Gives each test an empty framework state, a trace file and a message list of its own. The
// members are built before SetUp and destroyed after TearDown, so the guard resets the trace on
// both sides of the test.
class utility_test : public ::testing::Test {
protected:
    trace_guard guard;
    // Holds the simulated framework's files, while scratch keeps the trace file apart from them.
    temp_dir state;
    temp_dir scratch;

    void SetUp() override
    {
        // Tells the simulated framework where its files are. Without it an open gives
        // HVAPI_ERR_UNREACHABLE, which one test uses.
        setenv("HVAPI_STATE_DIR", state.path().c_str(), 1);
        forget_resource();
        // The exact trace texts expected below belong to level 2; the connect string test raises
        // it to 5.
        trace::trace_level = 2;
        trace::open_trace_file(scratch.file("trace").c_str());
        log_initialize("ora-rs", "ora-rg", "QELNnudb.rdbmon.monitor");
        logged_messages().clear();
    }
    void TearDown() override
    {
        // Closes the resource while the log and the state folder are still in place.
        forget_resource();
        log_shutdown();
        unsetenv("HVAPI_STATE_DIR");
    }

    // A resource is the file groups/<group>/<resource> with its property lines. mkdir merely fails
    // on folders that exist, so a test can call this again to replace the whole content.
    void create_resource(const std::string& content)
    {
        mkdir(state.file("groups").c_str(), 0755);
        mkdir(state.file("groups/ora-rg").c_str(), 0755);
        write_file(state.file("groups/ora-rg/ora-rs"), content);
    }
    // Writes the code that the framework is to return into a fault file. "get-once" affects a
    // single read; "get/" and a property name aim at that property, and the test unlinks the file
    // afterwards.
    void inject(const std::string& fault, int code)
    {
        mkdir(state.file("faults").c_str(), 0755);
        mkdir(state.file("faults/get").c_str(), 0755);
        write_file(state.file("faults/" + fault), std::to_string(code) + "\n");
    }
    // Drops the output of the open itself, so that tests compare just what the read adds. A failed
    // ASSERT_EQ returns from this helper, not from the calling test.
    void open_and_forget_output()
    {
        ASSERT_EQ(utility::open_resource("ora-rs", "ora-rg"), 0);
        forget_output();
    }
    void forget_output()
    {
        // Emptied, not removed, so a trace that holds the file open still writes where trace_text
        // reads.
        write_file(scratch.file("trace"), "");
        logged_messages().clear();
    }
    // Time stamps change from run to run, so they are cut off to allow exact comparison.
    std::string trace_text() { return strip_time_stamps(read_file(scratch.file("trace"))); }
    /* The messages logged since the last forget_output, each behind its priority. */
    std::string logged()
    {
        std::string out;
        // A message at LOG_NOTICE, which is 5, comes out as "5 ", its text and a newline.
        for (const logged_message& m : logged_messages())
            out += std::to_string(m.priority) + " " + m.text + "\n";
        return out;
    }
};

} // namespace

// For an extension property, neither a missing name nor another type is a failure: the converter
// returns 0 and the default stays. A type mismatch leaves nothing in the trace beyond the
// "Reading" line, and nothing is logged in either case.
TEST_F(utility_test, converters_store_only_a_value_of_their_type)
{
    create_resource(properties);
    // Retry_count read through INT counts as missing, because it is declared as a standard
    // property and the extension converters do not find it.
    struct {
        converter_t converter;
        const char* name;
        const char* value;  // the variable afterwards
        const char* traced; // after the "Reading ..." line
    } cases[] = {
        {STRING, "TEXT", "hello world", "Setting TEXT to hello world\n"},
        {STRING, "COUNT", "default", ""},
        {STRING, "MISSING", "default", "Received HVAPI_ERR_PROP for property MISSING\n"},
        {INT, "COUNT", "42", "Setting COUNT to 42\n"},
        {INT, "NEGATIVE", "-7", "Setting NEGATIVE to -7\n"},
        {INT, "TEXT", "999", ""},
        {INT, "ON", "999", ""},
        {INT, "MISSING", "999", "Received HVAPI_ERR_PROP for property MISSING\n"},
        {INT, "Retry_count", "999", "Received HVAPI_ERR_PROP for property Retry_count\n"},
        {LONG, "NEGATIVE", "-7", "Setting NEGATIVE to -7\n"},
        {LONG, "COUNT", "42", "Setting COUNT to 42\n"},
        {LONG, "TEXT", "999", ""},
        {BOOL, "ON", "1", "Setting ON to 1\n"},
        {BOOL, "OFF", "0", "Setting OFF to 0\n"},
        {BOOL, "COUNT", "5", ""},
        {STANDARD_INT, "Retry_count", "-3", "Setting standard Retry_count to -3\n"},
        {STANDARD_INT, "Num_rg_restarts", "2", "Setting standard Num_rg_restarts to 2\n"},
        {STANDARD_LONG, "Thorough_probe_interval", "-60", "Setting standard Thorough_probe_interval to -60\n"},
    };
    for (const auto& c : cases) {
        open_and_forget_output();
        const outcome o = convert(c.converter, c.name);
        const bool standard = c.converter == STANDARD_INT || c.converter == STANDARD_LONG;
        EXPECT_EQ(o.rc, 0) << c.name;
        EXPECT_EQ(o.value, c.value) << c.name;
        EXPECT_EQ(trace_text(), std::string(standard ? "Reading standard property value for "
                                                     : "Reading property value for ") +
                                    c.name + "\n" + c.traced)
            << c.name;
        EXPECT_EQ(logged(), "") << c.name;
        // The next round opens with new copies of the names, so the handle and the old copies are
        // released first.
        forget_resource();
    }
}

// A missing standard property, unlike a missing extension property, is an error: its code is
// returned and logged, while the variable keeps its 999.
TEST_F(utility_test, missing_standard_property_is_logged_and_returned)
{
    create_resource(properties);
    for (converter_t converter : {STANDARD_INT, STANDARD_LONG}) {
        open_and_forget_output();
        const outcome o = convert(converter, "Num_resource_restarts");
        EXPECT_EQ(o.rc, HVAPI_ERR_PROP);
        EXPECT_EQ(o.value, "999");
        // HVAPI_ERR_PROP appears in the message as 15, and standard properties are called "system"
        // there.
        const std::string message = "hvapi_resource_get error (15) when reading system property Num_resource_restarts";
        EXPECT_EQ(logged(), "5 " + message + "\n");
        EXPECT_EQ(trace_text(), "Reading standard property value for Num_resource_restarts\n" + ident + message + "\n");
    }
}

// An out-of-date handle is not reported to the caller: the first read returns 0, keeps the default
// and closes the handle. The second read opens the resource with the stored names and delivers the
// value.
TEST_F(utility_test, out_of_date_handle_keeps_the_default_and_reopens_at_the_next_read)
{
    create_resource(properties);
    struct {
        converter_t converter;
        const char* name;
        const char* reading;
        const char* value;
        const char* setting;
    } cases[] = {
        {STRING, "TEXT", "Reading property value for TEXT\n", "hello world", "Setting TEXT to hello world\n"},
        {INT, "COUNT", "Reading property value for COUNT\n", "42", "Setting COUNT to 42\n"},
        {LONG, "NEGATIVE", "Reading property value for NEGATIVE\n", "-7", "Setting NEGATIVE to -7\n"},
        {BOOL, "OFF", "Reading property value for OFF\n", "0", "Setting OFF to 0\n"},
        {STANDARD_INT, "Num_rg_restarts", "Reading standard property value for Num_rg_restarts\n", "2",
         "Setting standard Num_rg_restarts to 2\n"},
        {STANDARD_LONG, "Thorough_probe_interval", "Reading standard property value for Thorough_probe_interval\n",
         "-60", "Setting standard Thorough_probe_interval to -60\n"},
    };
    for (const auto& c : cases) {
        open_and_forget_output();
        // The fault is used up by one get, so the second read reaches the real value.
        inject("get-once", HVAPI_ERR_SEQID);
        const outcome first = convert(c.converter, c.name);
        EXPECT_EQ(first.rc, 0) << c.name;
        EXPECT_EQ(first.value, convert_default(c.converter)) << c.name;
        EXPECT_EQ(utility::resource_handle, nullptr) << c.name;
        EXPECT_EQ(trace_text(), std::string(c.reading) + "Received HVAPI_ERR_SEQID\n") << c.name;

        // Separates the two reads, so that the "opening resource" line is known to come from the
        // second.
        forget_output();
        const outcome second = convert(c.converter, c.name);
        EXPECT_EQ(second.rc, 0) << c.name;
        EXPECT_EQ(second.value, c.value) << c.name;
        EXPECT_NE(utility::resource_handle, nullptr) << c.name;
        EXPECT_EQ(trace_text(), std::string(c.reading) + "opening resource : ora-rs : ora-rg\n" + c.setting)
            << c.name;
        EXPECT_EQ(logged(), "") << c.name;
        forget_resource();
    }
}

// Codes without a treatment of their own reach the caller unchanged, with the default kept and one
// message logged.
TEST_F(utility_test, other_codes_are_logged_at_notice_and_returned)
{
    create_resource(properties);
    struct {
        converter_t converter;
        const char* name;
        const char* kind;
    } cases[] = {
        {STRING, "TEXT", "extension"},        {INT, "COUNT", "extension"},
        {LONG, "NEGATIVE", "extension"},      {BOOL, "ON", "extension"},
        {STANDARD_INT, "Retry_count", "system"}, {STANDARD_LONG, "Thorough_probe_interval", "system"},
    };
    for (const auto& c : cases) {
        open_and_forget_output();
        // 42 must come back both as the return code and inside the message.
        inject(std::string("get/") + c.name, 42);
        const outcome o = convert(c.converter, c.name);
        EXPECT_EQ(o.rc, 42) << c.name;
        EXPECT_EQ(o.value, convert_default(c.converter)) << c.name;
        const std::string message =
            std::string("hvapi_resource_get error (42) when reading ") + c.kind + " property " + c.name;
        EXPECT_EQ(logged(), "5 " + message + "\n");
        EXPECT_NE(trace_text().find(ident + message + "\n"), std::string::npos) << trace_text();
        // A "Setting" line would claim a value that was never stored.
        EXPECT_EQ(trace_text().find("Setting"), std::string::npos) << trace_text();
        // The handle stays open: only an out-of-date handle is closed.
        EXPECT_NE(utility::resource_handle, nullptr);
        // Left in place, the fault for COUNT could hide the code that the read after the loop
        // expects.
        unlink(state.file(std::string("faults/get/") + c.name).c_str());
        forget_resource();
    }

    // A malformed property file is one more such code.
    create_resource(std::string(properties) + "extension BROKEN integer many\n");
    // The open succeeds despite the malformed line. The error shows at the read, even for COUNT,
    // whose own line is well formed.
    open_and_forget_output();
    const outcome o = convert(INT, "COUNT");
    EXPECT_EQ(o.rc, HVAPI_ERR_BADFILE);
    EXPECT_EQ(o.value, "999");
    EXPECT_EQ(logged(), "5 hvapi_resource_get error (5) when reading extension property COUNT\n");
}

// A failed open leaves the handle null but keeps both names. Each converter therefore tries the
// open again, returns its code and logs one message, not a second one for the read.
TEST_F(utility_test, failed_open_is_logged_once_per_read)
{
    // The group exists, the resource does not.
    mkdir(state.file("groups").c_str(), 0755);
    mkdir(state.file("groups/ora-rg").c_str(), 0755);
    EXPECT_EQ(utility::open_resource("ora-rs", "ora-rg"), HVAPI_ERR_NORS);
    EXPECT_EQ(utility::resource_handle, nullptr);
    // The trace of one failed attempt, in which HVAPI_ERR_NORS appears as 3. The loop expects it
    // again between the "Reading" line and "Could not open resource".
    const std::string open_failed = "opening resource : ora-rs : ora-rg\n" + ident +
                                    "hvapi_resource_open error (3)\n"
                                    "Failed to open resource : Error :3 Resource : ora-rs Group: ora-rg\n";
    EXPECT_EQ(trace_text(), open_failed);
    // The "Failed to open resource" line goes to the trace alone, so the log holds a single
    // message.
    EXPECT_EQ(logged(), "5 hvapi_resource_open error (3)\n");

    struct {
        converter_t converter;
        const char* name;
        const char* reading;
    } cases[] = {
        {STRING, "CONNECT_STRING", "Reading property value for CONNECT_STRING\n"},
        {LONG, "PROBE_TIMEOUT", "Reading property value for PROBE_TIMEOUT\n"},
        {INT, "DEBUG_LEVEL", "Reading property value for DEBUG_LEVEL\n"},
        {STANDARD_LONG, "Thorough_probe_interval", "Reading standard property value for Thorough_probe_interval\n"},
        {STANDARD_INT, "Retry_count", "Reading standard property value for Retry_count\n"},
    };
    // No round opens the resource itself; the attempt comes from the converter.
    for (const auto& c : cases) {
        forget_output();
        const outcome o = convert(c.converter, c.name);
        EXPECT_EQ(o.rc, HVAPI_ERR_NORS) << c.name;
        EXPECT_EQ(o.value, convert_default(c.converter)) << c.name;
        EXPECT_EQ(trace_text(), c.reading + open_failed + "Could not open resource\n") << c.name;
        EXPECT_EQ(logged(), "5 hvapi_resource_open error (3)\n") << c.name;
    }

    // Once the resource exists, the next read opens it with the stored names.
    create_resource(properties);
    forget_output();
    EXPECT_EQ(convert(INT, "COUNT").value, "42");
    EXPECT_EQ(logged(), "");
}

// Calls the two readers beneath the converters directly, to show what they leave in the caller's
// variable when the open fails.
TEST_F(utility_test, unreachable_framework_keeps_every_default)
{
    unsetenv("HVAPI_STATE_DIR");
    EXPECT_EQ(utility::open_resource("ora-rs", "ora-rg"), HVAPI_ERR_UNREACHABLE);
    forget_output();
    // 1 is no usable address. It makes sure that the null found afterwards was written by the
    // reader.
    hvapi_extprop_value* value = reinterpret_cast<hvapi_extprop_value*>(1);
    EXPECT_EQ(utility::read_resource_property("CONNECT_STRING", &value), HVAPI_ERR_UNREACHABLE);
    EXPECT_EQ(value, nullptr);
    int number = 999;
    EXPECT_EQ(utility::read_resource_property("Retry_count", &number), HVAPI_ERR_UNREACHABLE);
    EXPECT_EQ(number, 0); // the standard reader clears its int when it cannot open
    // One message for each read; that of the explicit open was dropped by forget_output.
    EXPECT_EQ(logged(), "5 hvapi_resource_open error (1)\n5 hvapi_resource_open error (1)\n");
}

TEST_F(utility_test, open_resource_stores_names)
{
    create_resource(properties);
    // Never given names: the framework gets null names and the trace shows none.
    EXPECT_EQ(utility::open_resource(nullptr, nullptr), HVAPI_ERR_INVAL);
    EXPECT_EQ(trace_text(), "opening resource :  : \n" + ident +
                                "hvapi_resource_open error (4)\n"
                                "Failed to open resource : Error :4 Resource :  Group: \n");

    // A null name keeps the stored one; a stored name may be passed back.
    ASSERT_EQ(utility::open_resource("ora-rs", nullptr), HVAPI_ERR_INVAL);
    ASSERT_EQ(utility::open_resource(nullptr, "ora-rg"), 0);
    EXPECT_STREQ(utility::resource, "ora-rs");
    EXPECT_STREQ(utility::resource_group, "ora-rg");
    forget_output();
    // These are the stored pointers themselves, so open_resource must not free a name before it
    // has copied the argument.
    ASSERT_EQ(utility::open_resource(utility::resource, utility::resource_group), 0);
    EXPECT_EQ(trace_text(), "opening resource : ora-rs : ora-rg\n");

    // A second open replaces the handle; reads go through the new one.
    const hvapi_resource_handle first = utility::resource_handle;
    ASSERT_EQ(utility::open_resource(nullptr, nullptr), 0);
    EXPECT_NE(utility::resource_handle, first);
    EXPECT_EQ(convert(INT, "COUNT").value, "42");
    // The replaced handle is left to the test to close, which is why it kept a copy.
    hvapi_resource_close(first);

    // The names given are copies.
    char name[] = "ora-rs";
    ASSERT_EQ(utility::open_resource(name, "ora-rg"), 0);
    name[0] = 'X';
    EXPECT_STREQ(utility::resource, "ora-rs");
}

// The extension reader hands over a pointer to a typed value and the standard reader fills an int;
// checking the type is left to the converters.
TEST_F(utility_test, readers_hand_over_the_api_value)
{
    create_resource(properties);
    open_and_forget_output();
    hvapi_extprop_value* value = nullptr;
    ASSERT_EQ(utility::read_resource_property("TEXT", &value), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, HVAPI_PROP_STRING);
    EXPECT_STREQ(value->value.string_value, "hello world");
    // Starts non-null to show that the reader clears the pointer. As the code is 0 even for a
    // missing property, a caller must test the pointer before using it.
    value = reinterpret_cast<hvapi_extprop_value*>(1);
    EXPECT_EQ(utility::read_resource_property("MISSING", &value), 0);
    EXPECT_EQ(value, nullptr);

    int number = 0;
    ASSERT_EQ(utility::read_resource_property("Num_rg_restarts", &number), 0);
    EXPECT_EQ(number, 2);
    // A count changed by the framework is seen at the next read.
    create_resource(std::string(properties) + "standard Num_resource_restarts integer 4\n");
    long restarts = 0;
    // The resource has stayed open since the start of the test, so this read sees the rewritten
    // file without an explicit open.
    ASSERT_EQ(utility::standard_long_property_value("Num_resource_restarts", &restarts), 0);
    EXPECT_EQ(restarts, 4);

    inject("get-once", HVAPI_ERR_SEQID);
    number = 999;
    EXPECT_EQ(utility::read_resource_property("Num_rg_restarts", &number), 0);
    // With an out-of-date handle the int keeps its 999, whereas a failed open sets it to 0.
    EXPECT_EQ(number, 999);
    EXPECT_EQ(utility::resource_handle, nullptr);
}

// For the trace the connect string is cut at its first slash, while the caller receives it whole.
TEST_F(utility_test, connect_string_trace_shows_only_the_user)
{
    // "scott/tiger@db/x" has two slashes and is cut at the first. Without a slash the whole text
    // counts as the user, and "/tiger" leaves nothing to show.
    struct {
        const char* value;
        const char* traced;
    } cases[] = {
        {"scott/tiger", "scott"},
        {"scott/tiger@db/x", "scott"},
        {"scott", "scott"},
        {"/tiger", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        create_resource(std::string("extension CONNECT_STRING string ") + c.value + "\n"
                        "extension ORACLE_SID string ORA/SID\n");
        // Above the level of SetUp, so that lines added by a more detailed trace are searched for
        // the password too.
        trace::trace_level = 5;
        open_and_forget_output();
        const outcome o = convert(STRING, "CONNECT_STRING");
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.value, c.value);
        const std::string text = trace_text();
        // The newlines on both sides make the match exact: a slash or more text after the user
        // would not fit.
        EXPECT_NE(text.find("\nSetting CONNECT_STRING to " + std::string(c.traced) + "\n"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("tiger"), std::string::npos) << text;
        // Other properties are traced whole.
        forget_output();
        // This value holds a slash as well, so it shows that the cut applies to CONNECT_STRING and
        // not to any value with a slash.
        EXPECT_EQ(convert(STRING, "ORACLE_SID").value, "ORA/SID");
        EXPECT_NE(trace_text().find("\nSetting ORACLE_SID to ORA/SID\n"), std::string::npos) << trace_text();
        forget_resource();
    }
}
