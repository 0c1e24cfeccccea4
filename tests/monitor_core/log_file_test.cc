#include "log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "captured_fd.h"
#include "temp_dir.h"
#include "trace_guard.h"

namespace {

class log_file_test : public ::testing::Test {
public:
    trace_guard guard;
    temp_dir dir;
    std::string log = dir.file("alert.log");
    std::string moved = dir.file("alert.log.0");
};

/* The reader keeps its buffer and descriptor for the life of the process;
   a test releases them when it is done. */
class test_reader : public log_file {
public:
    explicit test_reader(const std::string& path) : log_file(path.c_str()) {}
    ~test_reader() override
    {
        free(buffer);
        free(path);
        if (fd >= 0)
            close(fd);
    }
};

std::string text_of(const char* scanned)
{
    return scanned != nullptr ? std::string(scanned) : std::string("(null)");
}

/* The level-1 trace lines written while it lives, without time stamps. */
class level_one_trace {
public:
    level_one_trace() { trace::trace_level = 1; }
    ~level_one_trace() { trace::trace_level = 0; }
    std::string lines() const { return strip_time_stamps(err.text()); }

private:
    captured_fd err;
};

} // namespace

TEST_F(log_file_test, only_text_appended_after_creation_is_returned)
{
    write_file(log, "before the monitor started\n");
    test_reader reader(log);
    ASSERT_GE(reader.fd, 0);
    EXPECT_EQ(reader.increment, 512u);
    EXPECT_EQ(reader.length, 0u);
    // Programs the monitor starts do not inherit it, and it never blocks.
    EXPECT_NE(fcntl(reader.fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(reader.fd, F_GETFL) & O_NONBLOCK, 0);

    EXPECT_EQ(text_of(reader.scan()), "");
    EXPECT_EQ(reader.length, 0u);
    EXPECT_EQ(reader.capacity, 512u);

    append_file(log, "ORA-00600: internal error\n");
    EXPECT_EQ(text_of(reader.scan()), "ORA-00600: internal error\n");
    append_file(log, "one\n");
    append_file(log, "two\n");
    EXPECT_EQ(text_of(reader.scan()), "one\ntwo\n");
    EXPECT_EQ(text_of(reader.scan()), "");
}

// Each read takes what fits in the buffer, and a full buffer doubles, so a
// burst of n bytes ends in the first capacity of 512 times a power of two
// that holds n, the terminator and one free byte.
TEST_F(log_file_test, the_buffer_doubles_while_a_burst_fills_it)
{
    struct {
        size_t appended;
        uint32_t capacity;
    } cases[] = {
        {1, 512},         // one read of 511 finds 1
        {510, 512},       // one short read
        {511, 1024},      // 511 fills the read: double, a read of 512 finds the end
        {1022, 1024},     // 511 + 511
        {1023, 2048},     // 511 + 512 fill it: double, a read finds nothing
        {2000, 2048},     // 511 + 512 + 977
        {1 << 20, 2 << 20}, // a megabyte in 12 doublings
    };
    for (const auto& c : cases) {
        write_file(log, "");
        test_reader reader(log);
        ASSERT_GE(reader.fd, 0);
        std::string text(c.appended, 'x');
        for (size_t i = 0; i < text.size(); i += 64)
            text[i] = static_cast<char>('a' + i / 64 % 26);
        append_file(log, text);
        const char* scanned = reader.scan();
        ASSERT_NE(scanned, nullptr);
        EXPECT_EQ(reader.length, c.appended) << c.appended;
        EXPECT_EQ(reader.capacity, c.capacity) << c.appended;
        EXPECT_TRUE(std::string(scanned) == text) << c.appended;
        EXPECT_EQ(scanned[reader.length], '\0');
        EXPECT_LT(reader.length, reader.capacity);
    }
}

TEST_F(log_file_test, later_scans_start_with_the_larger_buffer)
{
    write_file(log, "");
    test_reader reader(log);
    append_file(log, std::string(2000, 'a'));
    ASSERT_NE(reader.scan(), nullptr);
    ASSERT_EQ(reader.capacity, 2048u);

    // 2046 bytes fit the first read of 2047: no growth, same buffer.
    append_file(log, std::string(2046, 'b'));
    EXPECT_EQ(text_of(reader.scan()), std::string(2046, 'b'));
    EXPECT_EQ(reader.capacity, 2048u);

    // 2047 fill it: it doubles.
    append_file(log, std::string(2047, 'c'));
    EXPECT_EQ(text_of(reader.scan()), std::string(2047, 'c'));
    EXPECT_EQ(reader.capacity, 4096u);

    // Nothing new: no growth.
    EXPECT_EQ(text_of(reader.scan()), "");
    EXPECT_EQ(reader.capacity, 4096u);
}

TEST_F(log_file_test, a_nul_byte_is_kept_in_the_buffer)
{
    write_file(log, "");
    test_reader reader(log);
    append_file(log, std::string("abc\0def", 7));
    const char* scanned = reader.scan();
    ASSERT_NE(scanned, nullptr);
    EXPECT_EQ(reader.length, 7u);
    EXPECT_EQ(std::string(scanned, reader.length), std::string("abc\0def", 7));
    EXPECT_STREQ(scanned, "abc");
}

TEST_F(log_file_test, an_empty_path_stays_closed_for_good)
{
    level_one_trace trace;
    test_reader empty("");
    EXPECT_EQ(empty.fd, -1);
    EXPECT_EQ(empty.scan(), nullptr);
    EXPECT_EQ(empty.scan(), nullptr);
    EXPECT_EQ(empty.buffer, nullptr);
    EXPECT_EQ(trace.lines(), "");
}

// What the log's owner does to it between two scans, and what the next
// scan returns: every line written to the old file before the switch, then
// the new file from its start.
TEST_F(log_file_test, the_reader_follows_rotation_truncation_and_appearance)
{
    const std::string replaced = "Alert log " + log + " was replaced: reading the new file from its start\n";
    struct {
        const char* name;
        bool exists_at_start;
        std::function<void(log_file_test&)> change;
        std::string text;
        std::string traced;
    } cases[] = {
        {"moved away and created again", true,
         [](log_file_test& t) {
             append_file(t.log, "written before the rotation\n");
             ASSERT_EQ(rename(t.log.c_str(), t.moved.c_str()), 0);
             append_file(t.moved, "written to the old file after it\n");
             write_file(t.log, "ORA-00474: in the new log\n");
         },
         "written before the rotation\nwritten to the old file after it\nORA-00474: in the new log\n", replaced},
        {"a partial last line ends before the new file", true,
         [](log_file_test& t) {
             append_file(t.log, "half a line");
             ASSERT_EQ(rename(t.log.c_str(), t.moved.c_str()), 0);
             write_file(t.log, "new\n");
         },
         "half a line\nnew\n", replaced},
        {"removed and created again", true,
         [](log_file_test& t) {
             ASSERT_EQ(unlink(t.log.c_str()), 0);
             write_file(t.log, "new\n");
         },
         "new\n", replaced},
        {"copied and truncated", true,
         [](log_file_test& t) {
             write_file(t.moved, read_file(t.log));
             ASSERT_EQ(truncate(t.log.c_str(), 0), 0);
             append_file(t.log, "short\n");
         },
         "short\n", "Alert log " + log + " was truncated: reading it from its start\n"},
        {"created after start-up", false, [](log_file_test& t) { write_file(t.log, "first\nsecond\n"); },
         "first\nsecond\n", "Alert log " + log + " appeared: reading it from its start\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)unlink(log.c_str());
        (void)unlink(moved.c_str());
        if (c.exists_at_start)
            write_file(log, "before the monitor started\n0123456789\n");
        test_reader reader(log);
        EXPECT_EQ(text_of(reader.scan()), c.exists_at_start ? "" : "(null)");

        level_one_trace trace;
        c.change(*this);
        EXPECT_EQ(text_of(reader.scan()), c.text);
        EXPECT_EQ(trace.lines(), c.traced);
        // The reader stays with the new file.
        append_file(log, "appended\n");
        EXPECT_EQ(text_of(reader.scan()), "appended\n");
        EXPECT_EQ(text_of(reader.scan()), "");
        EXPECT_EQ(trace.lines(), c.traced);
    }
}

TEST_F(log_file_test, a_moved_log_is_read_on_until_a_new_one_appears)
{
    const std::string missing = "Alert log " + log + " is missing or not a regular file: looking for it at each scan\n";
    write_file(log, "");
    test_reader reader(log);
    level_one_trace trace;
    ASSERT_EQ(rename(log.c_str(), moved.c_str()), 0);
    append_file(moved, "still written to the old one\n");
    EXPECT_EQ(text_of(reader.scan()), "still written to the old one\n");
    append_file(moved, "and more\n");
    EXPECT_EQ(text_of(reader.scan()), "and more\n");
    EXPECT_EQ(trace.lines(), missing); // once

    write_file(log, "new\n");
    EXPECT_EQ(text_of(reader.scan()), "new\n");
    EXPECT_EQ(trace.lines(), missing + "Alert log " + log + " was replaced: reading the new file from its start\n");
    append_file(moved, "after the switch\n");
    EXPECT_EQ(text_of(reader.scan()), "");
}

// Anything but a regular file at the path is a log that is not there: it is
// never read (a FIFO without a writer would block, /dev/zero never ends),
// and a regular file put in its place is read from its start.
TEST_F(log_file_test, a_path_that_is_not_a_regular_file_is_looked_for_again)
{
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string link = dir.file("zero");
    ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);

    for (const std::string& path : {fifo, folder, link}) {
        SCOPED_TRACE(path);
        level_one_trace trace;
        test_reader reader(path);
        EXPECT_EQ(reader.fd, -1);
        EXPECT_EQ(reader.scan(), nullptr);
        EXPECT_EQ(reader.scan(), nullptr);
        EXPECT_EQ(reader.capacity, 0u);
        EXPECT_EQ(trace.lines(),
                  "Alert log " + path + " is missing or not a regular file: looking for it at each scan\n");

        ASSERT_EQ(remove(path.c_str()), 0);
        write_file(path, "ORA-00600: arguments\n");
        EXPECT_EQ(text_of(reader.scan()), "ORA-00600: arguments\n");
        append_file(path, "more\n");
        EXPECT_EQ(text_of(reader.scan()), "more\n");
    }

    // A log replaced by a FIFO: the old file is read on, the FIFO never.
    write_file(log, "");
    test_reader reader(log);
    ASSERT_EQ(rename(log.c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    append_file(moved, "old\n");
    EXPECT_EQ(text_of(reader.scan()), "old\n");
    ASSERT_EQ(unlink(log.c_str()), 0);
    write_file(log, "new\n");
    EXPECT_EQ(text_of(reader.scan()), "new\n");
}
