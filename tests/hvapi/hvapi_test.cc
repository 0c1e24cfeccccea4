// The simulated framework through the real library: opening, property
// typing, fresh reads, bad property files, injected codes and the one-shot
// out-of-date handle.

#include "hvapi.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "captured_fd.h"
#include "sim_state.h"

namespace {

// Creates the resource but opens no handle, so a test can first prepare properties or faults. The
// handle stays null until open() is called.
class hvapi_test : public sim_test {
protected:
    hvapi_resource_handle handle = nullptr;

    void SetUp() override
    {
        sim_test::SetUp();
        hvsim({"create", "ora-rs", "ora-rg"});
    }
    void TearDown() override
    {
        // Some tests never open the handle and one closes it itself and sets it to null, so there
        // may be nothing to close.
        if (handle != nullptr)
            hvapi_resource_close(handle);
        sim_test::TearDown();
    }
    void open()
    {
        // A failed ASSERT leaves this helper, not the test that called it, so the test would go on
        // with the handle still null.
        ASSERT_EQ(hvapi_resource_open("ora-rs", "ora-rg", &handle), HVAPI_OK);
        ASSERT_NE(handle, nullptr);
    }
    // The type of the out parameter picks the kind of property: a pointer to an
    // hvapi_extprop_value pointer reads an extension property, and an int pointer, in the overload
    // below, a standard one.
    int get(const char* name, hvapi_extprop_value** value)
    {
        return hvapi_resource_get(handle, "Extension", name, value);
    }
    int get(const char* name, int* value) { return hvapi_resource_get(handle, name, value); }
};

} // namespace

TEST_F(hvapi_test, unreachable_framework_fails_every_call)
{
    // The variable is unset, then empty, then names a directory that does not exist. The cast
    // gives the elements of the list one common type, without which the loop would not compile.
    for (const char* dir : {static_cast<const char*>(nullptr), "", "/nonexistent/hvapi-state"}) {
        if (dir == nullptr)
            unsetenv("HVAPI_STATE_DIR");
        else
            setenv("HVAPI_STATE_DIR", dir, 1);
        // Starting from a value that is not null proves that a failed open clears the handle.
        hvapi_resource_handle h = reinterpret_cast<hvapi_resource_handle>(1);
        EXPECT_EQ(hvapi_resource_open("ora-rs", "ora-rg", &h), HVAPI_ERR_UNREACHABLE);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(hvapi_resource_setstatus("ora-rs", "ora-rg", 0, ""), HVAPI_ERR_UNREACHABLE);
        EXPECT_EQ(hvapi_control("RESTART", "ora-rg", "ora-rs"), HVAPI_ERR_UNREACHABLE);
    }
    // The file is looked for in the test's own state directory, which the calls above could not
    // find, so nothing may have been logged there.
    EXPECT_FALSE(file_exists(state.file("events.log")));
}

TEST_F(hvapi_test, open_needs_the_group_and_the_resource)
{
    // This resource exists, but in another group, so its case below must fail with HVAPI_ERR_NORS:
    // a name is looked up within its group.
    hvsim({"create", "other-rs", "other-rg"});
    // A missing group and a missing resource have codes of their own. Null, empty and path-like
    // names such as ".." are refused as invalid instead of being reported as not found.
    struct {
        const char* resource;
        const char* group;
        int code;
    } cases[] = {
        {"ora-rs", "ora-rg", HVAPI_OK},      {"ora-rs", "no-rg", HVAPI_ERR_NORG},
        {"no-rs", "ora-rg", HVAPI_ERR_NORS}, {"other-rs", "ora-rg", HVAPI_ERR_NORS},
        {nullptr, "ora-rg", HVAPI_ERR_INVAL}, {"ora-rs", nullptr, HVAPI_ERR_INVAL},
        {"", "ora-rg", HVAPI_ERR_INVAL},      {"../ora-rg/ora-rs", "ora-rg", HVAPI_ERR_INVAL},
        {"ora-rs", "..", HVAPI_ERR_INVAL},
    };
    for (const auto& c : cases) {
        hvapi_resource_handle h = nullptr;
        EXPECT_EQ(hvapi_resource_open(c.resource, c.group, &h), c.code)
            << (c.resource ? c.resource : "(null)") << " " << (c.group ? c.group : "(null)");
        // The handle is set exactly when the open succeeds.
        EXPECT_EQ(h != nullptr, c.code == HVAPI_OK);
        if (h != nullptr) {
            EXPECT_EQ(hvapi_resource_close(h), HVAPI_OK);
        }
    }
    EXPECT_EQ(hvapi_resource_open("ora-rs", "ora-rg", nullptr), HVAPI_ERR_INVAL);
}

TEST_F(hvapi_test, properties_keep_their_types)
{
    hvsim({"set", "ora-rs", "ora-rg", "extension", "CONNECT_STRING", "string", "scott/tiger"});
    // Leading, doubled and trailing blanks belong to the value and must survive the way through
    // the file.
    hvsim({"set", "ora-rs", "ora-rg", "extension", "BLANKS", "string", "  two  blanks "});
    hvsim({"set", "ora-rs", "ora-rg", "extension", "EMPTY", "string", ""});
    hvsim({"set", "ora-rs", "ora-rg", "extension", "PROBE_TIMEOUT", "integer", "-30"});
    // This is the largest int; the test of malformed files shows that one more is refused.
    hvsim({"set", "ora-rs", "ora-rg", "extension", "BIG", "integer", "2147483647"});
    hvsim({"set", "ora-rs", "ora-rg", "extension", "ON", "boolean", "TRUE"});
    hvsim({"set", "ora-rs", "ora-rg", "extension", "OFF", "boolean", "FALSE"});
    hvsim({"set", "ora-rs", "ora-rg", "standard", "Retry_count", "-2"});
    hvsim({"set", "ora-rs", "ora-rg", "standard", "Thorough_probe_interval", "60"});
    open();

    hvapi_extprop_value* v = nullptr;
    ASSERT_EQ(get("CONNECT_STRING", &v), HVAPI_OK);
    EXPECT_EQ(v->type, HVAPI_PROP_STRING);
    EXPECT_STREQ(v->value.string_value, "scott/tiger");
    ASSERT_EQ(get("BLANKS", &v), HVAPI_OK);
    EXPECT_STREQ(v->value.string_value, "  two  blanks ");
    ASSERT_EQ(get("EMPTY", &v), HVAPI_OK);
    EXPECT_EQ(v->type, HVAPI_PROP_STRING);
    EXPECT_STREQ(v->value.string_value, "");
    ASSERT_EQ(get("PROBE_TIMEOUT", &v), HVAPI_OK);
    EXPECT_EQ(v->type, HVAPI_PROP_INT);
    EXPECT_EQ(v->value.int_value, -30);
    ASSERT_EQ(get("BIG", &v), HVAPI_OK);
    EXPECT_EQ(v->value.int_value, 2147483647);
    ASSERT_EQ(get("ON", &v), HVAPI_OK);
    EXPECT_EQ(v->type, HVAPI_PROP_BOOLEAN);
    EXPECT_EQ(v->value.boolean_value, TRUE);
    ASSERT_EQ(get("OFF", &v), HVAPI_OK);
    EXPECT_EQ(v->value.boolean_value, FALSE);

    // An unlikely starting value shows that the read really stored something, and further down
    // that a miss stored nothing.
    int n = 12345;
    ASSERT_EQ(get("Retry_count", &n), HVAPI_OK);
    EXPECT_EQ(n, -2);
    ASSERT_EQ(get("Thorough_probe_interval", &n), HVAPI_OK);
    EXPECT_EQ(n, 60);

    // The two kinds are separate name spaces; a miss leaves the value alone.
    n = 12345;
    // PROBE_TIMEOUT exists as an extension property only, so the standard read misses it.
    // Retry_count below is the opposite case.
    EXPECT_EQ(get("PROBE_TIMEOUT", &n), HVAPI_ERR_PROP);
    EXPECT_EQ(get("Num_rg_restarts", &n), HVAPI_ERR_PROP);
    EXPECT_EQ(n, 12345);
    v = nullptr;
    EXPECT_EQ(get("Retry_count", &v), HVAPI_ERR_PROP);
    EXPECT_EQ(get("NO_SUCH", &v), HVAPI_ERR_PROP);
    EXPECT_EQ(v, nullptr);

    // The kind is matched with its exact case: the helper's "Extension" works, while "extension"
    // is an invalid argument and not a missing property.
    EXPECT_EQ(hvapi_resource_get(handle, "extension", "CONNECT_STRING", &v), HVAPI_ERR_INVAL);
    EXPECT_EQ(hvapi_resource_get(handle, static_cast<const char*>(nullptr), "CONNECT_STRING", &v),
              HVAPI_ERR_INVAL);
    // The cast gives the null name the type const char*, as the helper expects, and the int
    // pointer then selects the standard read.
    EXPECT_EQ(get(static_cast<const char*>(nullptr), &n), HVAPI_ERR_INVAL);
}

TEST_F(hvapi_test, every_get_reads_the_file_afresh)
{
    hvsim({"set", "ora-rs", "ora-rg", "standard", "Num_rg_restarts", "0"});
    hvsim({"set", "ora-rs", "ora-rg", "extension", "DEBUG_LEVEL", "integer", "1"});
    open();
    int n = -1;
    ASSERT_EQ(get("Num_rg_restarts", &n), HVAPI_OK);
    EXPECT_EQ(n, 0);
    hvapi_extprop_value* first = nullptr;
    ASSERT_EQ(get("DEBUG_LEVEL", &first), HVAPI_OK);
    EXPECT_EQ(first->value.int_value, 1);

    hvsim({"set", "ora-rs", "ora-rg", "standard", "Num_rg_restarts", "3"});
    // The type changes along with the value, from integer to string, so a type remembered from the
    // first read would be noticed.
    hvsim({"set", "ora-rs", "ora-rg", "extension", "DEBUG_LEVEL", "string", "high"});
    ASSERT_EQ(get("Num_rg_restarts", &n), HVAPI_OK);
    EXPECT_EQ(n, 3);
    hvapi_extprop_value* second = nullptr;
    ASSERT_EQ(get("DEBUG_LEVEL", &second), HVAPI_OK);
    EXPECT_EQ(second->type, HVAPI_PROP_STRING);
    EXPECT_STREQ(second->value.string_value, "high");

    hvsim({"unset", "ora-rs", "ora-rg", "standard", "Num_rg_restarts"});
    EXPECT_EQ(get("Num_rg_restarts", &n), HVAPI_ERR_PROP);

    // A resource removed behind an open handle is gone for its gets too.
    ASSERT_EQ(unlink(resource_path("ora-rs", "ora-rg").c_str()), 0);
    // The code tells a missing resource from a missing property, which gave HVAPI_ERR_PROP just
    // above.
    EXPECT_EQ(get("DEBUG_LEVEL", &second), HVAPI_ERR_NORS);
}

TEST_F(hvapi_test, hand_written_file_with_comments)
{
    // A string value runs to the end of its line, so the blank in the path is part of it.
    // Comments, empty lines and lines of blanks are skipped, and the last line counts without its
    // newline.
    write_file(resource_path("ora-rs", "ora-rg"),
               "# written by hand\n"
               "\n"
               "   \t\n"
               "extension ALERT_LOG_FILE string /var/log/alert log.txt\n"
               "standard Num_resource_restarts integer 4"); // no final newline
    open();
    hvapi_extprop_value* v = nullptr;
    ASSERT_EQ(get("ALERT_LOG_FILE", &v), HVAPI_OK);
    EXPECT_STREQ(v->value.string_value, "/var/log/alert log.txt");
    int n = 0;
    ASSERT_EQ(get("Num_resource_restarts", &n), HVAPI_OK);
    EXPECT_EQ(n, 4);
}

TEST_F(hvapi_test, malformed_file_fails_every_get_with_one_clear_line)
{
    // Each line breaks one rule of the format. Where a value is wrong or follows the mistake it
    // often contains the word "secret", so that the last check of the loop can tell whether a
    // message repeats it.
    struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"extention CONNECT_STRING string scott/secret", "unknown kind"},
        {"extension CONNECT_STRING strin scott/secret", "unknown type"},
        {"extension CONNECT_STRING", "missing type"},
        {"extension", "missing property name"},
        {"extension CONNECT_STRING string", "missing value"},
        {"extension PROBE_TIMEOUT integer 3secret", "not a decimal number"},
        {"extension PROBE_TIMEOUT integer 2147483648", "fits an int"},
        {"extension PROBE_TIMEOUT integer ", "not a decimal number"},
        {"extension ON boolean secret", "neither TRUE nor FALSE"},
        {"standard Retry_count string secret", "not an integer"},
        {"standard Retry_count integer 1\nstandard Retry_count integer 2", "defined twice"},
        {" extension CONNECT_STRING string scott/secret", "unknown kind"},
        {"extension  CONNECT_STRING string scott/secret", "property name"},
    };
    const std::string path = resource_path("ora-rs", "ora-rg");
    open();
    for (const auto& c : cases) {
        // The bad line comes third, after a good property. A get of GOOD must fail all the same,
        // so the whole file has to be checked before a value is handed out.
        write_file(path, std::string("# header\nextension GOOD string fine\n") + c.line + "\n");
        hvapi_extprop_value* v = nullptr;
        int n = 77;
        // The capture covers exactly the two gets below, and its text is read after both.
        captured_fd err;
        EXPECT_EQ(get("GOOD", &v), HVAPI_ERR_BADFILE) << c.line;
        EXPECT_EQ(get("Retry_count", &n), HVAPI_ERR_BADFILE) << c.line;
        EXPECT_EQ(v, nullptr);
        EXPECT_EQ(n, 77);
        const std::string text = err.text();
        const std::string first = text.substr(0, text.find('\n') + 1);
        // Here first is the first line with its newline. The two gets must each write that same
        // line, so the text is the line twice and nothing else.
        EXPECT_EQ(text, first + first) << "one line per get: " << text;
        const bool duplicate = strstr(c.line, "\n") != nullptr;
        EXPECT_EQ(first.find("hvapi: " + path + (duplicate ? ": line 4: " : ": line 3: ")), 0u) << first;
        EXPECT_NE(first.find(c.reason), std::string::npos) << first;
        EXPECT_EQ(text.find("secret"), std::string::npos) << "a value reached the message: " << text;
    }
    {
        std::string content = "extension GOOD string fine\nextension BAD string a";
        // The NUL is added as a single character, because a string built from a literal would end
        // there and the "b" would be lost.
        content += '\0';
        content += "b\n";
        write_file(path, content);
        hvapi_extprop_value* v = nullptr;
        captured_fd err;
        EXPECT_EQ(get("GOOD", &v), HVAPI_ERR_BADFILE);
        EXPECT_NE(err.text().find("line 2: contains a NUL byte"), std::string::npos) << err.text();
    }
}

TEST_F(hvapi_test, injected_codes)
{
    hvsim({"set", "ora-rs", "ora-rg", "extension", "CONNECT_STRING", "string", "scott/tiger"});
    hvsim({"set", "ora-rs", "ora-rg", "standard", "Retry_count", "2"});
    // The handle is opened before the fault on open is set, since this helper expects success.
    open();

    hvsim({"inject", "open", "42"});
    hvapi_resource_handle other = nullptr;
    EXPECT_EQ(hvapi_resource_open("ora-rs", "ora-rg", &other), 42);
    EXPECT_EQ(other, nullptr);
    // Injected codes are passed on as they are, negative ones and ones without a name included.
    hvsim({"inject", "open", "-1"});
    EXPECT_EQ(hvapi_resource_open("ora-rs", "ora-rg", &other), -1);
    hvsim({"clear", "open"});
    ASSERT_EQ(hvapi_resource_open("ora-rs", "ora-rg", &other), HVAPI_OK);
    EXPECT_EQ(hvapi_resource_close(other), HVAPI_OK);

    // Per property, for either kind; the other properties read normally,
    // and the fault stays until it is cleared.
    hvsim({"inject", "get", "Retry_count", "9"});
    hvsim({"inject", "get", "NOT_THERE", "15"});
    int n = 0;
    hvapi_extprop_value* v = nullptr;
    EXPECT_EQ(get("Retry_count", &n), 9);
    EXPECT_EQ(get("Retry_count", &n), 9);
    // Retry_count is set only as a standard property, so without the fault this extension read
    // would give HVAPI_ERR_PROP. The 9 shows that the fault is found by name before the property
    // is looked up.
    EXPECT_EQ(get("Retry_count", &v), 9);
    // None of the failed reads touched the variable.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(get("NOT_THERE", &v), HVAPI_ERR_PROP);
    ASSERT_EQ(get("CONNECT_STRING", &v), HVAPI_OK);
    EXPECT_STREQ(v->value.string_value, "scott/tiger");
    hvsim({"clear", "get", "Retry_count"});
    ASSERT_EQ(get("Retry_count", &n), HVAPI_OK);
    EXPECT_EQ(n, 2);

    // Status reports and requests still reach the event log, with the code.
    hvsim({"inject", "setstatus", "13"});
    hvsim({"inject", "control", "14"});
    EXPECT_EQ(hvapi_resource_setstatus("ora-rs", "ora-rg", 2, ""), 13);
    EXPECT_EQ(hvapi_control("GIVEOVER", "ora-rg", "ora-rs"), 14);
    hvsim({"clear", "setstatus"});
    hvsim({"clear", "control"});
    EXPECT_EQ(hvapi_resource_setstatus("ora-rs", "ora-rg", 0, ""), HVAPI_OK);
    EXPECT_EQ(hvapi_control("RESTART", "ora-rg", "ora-rs"), HVAPI_OK);
    // The log now holds the refused calls and the accepted ones, and the checks below look for the
    // injected codes 13 and 14 and for a plain 0.
    const std::string log = events();
    EXPECT_NE(log.find(" status=2 message=\"\" rc=13\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" control tag=\"GIVEOVER\" group=\"ora-rg\" resource=\"ora-rs\" rc=14\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" status=0 message=\"\" rc=0\n"), std::string::npos) << log;

    // A fault file that holds no code is itself an error, reported.
    write_file(state.file("faults/open"), "seven\n");
    captured_fd err;
    EXPECT_EQ(hvapi_resource_open("ora-rs", "ora-rg", &other), HVAPI_ERR_BADFILE);
    EXPECT_EQ(err.text(), "hvapi: " + state.file("faults/open") + ": not a decimal code\n");
}

TEST_F(hvapi_test, one_shot_seqid_is_taken_by_the_first_get_only)
{
    hvsim({"set", "ora-rs", "ora-rg", "standard", "Num_rg_restarts", "1"});
    hvsim({"set", "ora-rs", "ora-rg", "extension", "CONNECT_CYCLE", "integer", "5"});
    open();
    hvsim({"inject", "get-once", "7"});
    int n = -1;
    EXPECT_EQ(get("Num_rg_restarts", &n), HVAPI_ERR_SEQID);
    EXPECT_EQ(n, -1);
    // The get that takes the fault also removes its file, which is why the next get reads
    // normally.
    EXPECT_FALSE(file_exists(state.file("faults/get-once")));
    ASSERT_EQ(get("Num_rg_restarts", &n), HVAPI_OK);
    EXPECT_EQ(n, 1);

    // Any property sees it, an extension one too, and it wins over a
    // per-property fault.
    hvsim({"inject", "get", "CONNECT_CYCLE", "30"});
    hvsim({"inject", "get-once", "7"});
    hvapi_extprop_value* v = nullptr;
    EXPECT_EQ(get("CONNECT_CYCLE", &v), HVAPI_ERR_SEQID);
    EXPECT_EQ(get("CONNECT_CYCLE", &v), 30);
    hvsim({"clear", "get", "CONNECT_CYCLE"});
    ASSERT_EQ(get("CONNECT_CYCLE", &v), HVAPI_OK);
    EXPECT_EQ(v->value.int_value, 5);
}

TEST_F(hvapi_test, one_shot_is_taken_once_among_many_processes)
{
    // The fault is set before the children start, and all eight may reach it at the same moment.
    // Exactly one may take it.
    hvsim({"set", "ora-rs", "ora-rg", "standard", "Num_rg_restarts", "1"});
    hvsim({"inject", "get-once", "7"});
    const int children = 8;
    pid_t pids[children];
    for (int i = 0; i < children; ++i) {
        pids[i] = fork();
        ASSERT_GE(pids[i], 0);
        if (pids[i] == 0) {
            // Each child opens a handle of its own instead of using one made before the fork.
            hvapi_resource_handle h = nullptr;
            int n = 0;
            int rc = hvapi_resource_open("ora-rs", "ora-rg", &h);
            if (rc == HVAPI_OK)
                rc = hvapi_resource_get(h, "Num_rg_restarts", &n);
            // The exit status carries the outcome: 0 for the right value, 7 for the one-shot code
            // and 1 for anything else.
            _exit(rc == HVAPI_OK && n == 1 ? 0 : rc == HVAPI_ERR_SEQID ? 7 : 1);
        }
    }
    int seqids = 0, values = 0;
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // A child that ended with 1 is added to neither sum, so it makes the checks for 1 and 7
        // below fail.
        if (WEXITSTATUS(status) == 7)
            ++seqids;
        else if (WEXITSTATUS(status) == 0)
            ++values;
    }
    EXPECT_EQ(seqids, 1);
    EXPECT_EQ(values, children - 1);
}

TEST_F(hvapi_test, closed_or_foreign_handles_are_refused)
{
    open();
    EXPECT_EQ(hvapi_resource_close(handle), HVAPI_OK);
    int n = 0;
    // Retry_count was never set, so a handle still accepted would give HVAPI_ERR_PROP.
    // HVAPI_ERR_INVAL therefore shows that the handle itself was refused.
    EXPECT_EQ(get("Retry_count", &n), HVAPI_ERR_INVAL);
    EXPECT_EQ(hvapi_resource_close(handle), HVAPI_ERR_INVAL);
    // Set to null so that TearDown does not close the handle again.
    handle = nullptr;
    EXPECT_EQ(hvapi_resource_close(nullptr), HVAPI_ERR_INVAL);
    EXPECT_EQ(get("Retry_count", &n), HVAPI_ERR_INVAL);

    // Two handles of the same resource are independent.
    hvapi_resource_handle a = nullptr, b = nullptr;
    ASSERT_EQ(hvapi_resource_open("ora-rs", "ora-rg", &a), HVAPI_OK);
    ASSERT_EQ(hvapi_resource_open("ora-rs", "ora-rg", &b), HVAPI_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(hvapi_resource_close(a), HVAPI_OK);
    // Here HVAPI_ERR_PROP is the good sign: the handle b was accepted after a was closed, and only
    // the property is missing.
    EXPECT_EQ(hvapi_resource_get(b, "Retry_count", &n), HVAPI_ERR_PROP);
    EXPECT_EQ(hvapi_resource_close(b), HVAPI_OK);
}

TEST(hvapi_strerror_test, every_code_has_a_text)
{
    // Equal texts collapse in the set, so nine entries at the end prove that the nine codes have
    // nine different texts.
    std::set<std::string> texts;
    for (int code : {HVAPI_OK, HVAPI_ERR_UNREACHABLE, HVAPI_ERR_NORG, HVAPI_ERR_NORS, HVAPI_ERR_INVAL,
                     HVAPI_ERR_BADFILE, HVAPI_ERR_IO, HVAPI_ERR_SEQID, HVAPI_ERR_PROP}) {
        const char* text = hvapi_strerror(code);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(*text, '\0');
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 9u);
    // These are values between and beyond the named codes, with a negative one and the largest
    // int, and they share one fallback text instead of a null pointer.
    for (int code : {-1, 8, 14, 16, 42, 2147483647}) {
        ASSERT_NE(hvapi_strerror(code), nullptr);
        EXPECT_STREQ(hvapi_strerror(code), "unknown error");
    }
}
