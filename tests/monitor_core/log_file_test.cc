#include "log_file.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"
#include "trace_guard.h"

namespace {

class log_file_test : public ::testing::Test {
protected:
    trace_guard guard;
    temp_dir dir;
    std::string log = dir.file("alert.log");
};

/* The reader keeps its buffer and descriptor for the life of the process;
   a test releases them when it is done. */
class test_reader : public log_file {
public:
    explicit test_reader(const std::string& path) : log_file(path.c_str()) {}
    ~test_reader() override
    {
        free(buffer);
        if (fd >= 0)
            close(fd);
    }
};

std::string text_of(const char* scanned)
{
    return scanned != nullptr ? std::string(scanned) : std::string("(null)");
}

} // namespace

TEST_F(log_file_test, missing_or_empty_path_stays_closed_for_good)
{
    test_reader missing(log);
    EXPECT_EQ(missing.fd, -1);
    EXPECT_EQ(missing.scan(), nullptr);
    write_file(log, "created later\n");
    append_file(log, "and appended\n");
    EXPECT_EQ(missing.scan(), nullptr);
    EXPECT_EQ(missing.buffer, nullptr);
    EXPECT_EQ(missing.capacity, 0u);

    test_reader empty("");
    EXPECT_EQ(empty.fd, -1);
    EXPECT_EQ(empty.scan(), nullptr);
}

TEST_F(log_file_test, only_text_appended_after_creation_is_returned)
{
    write_file(log, "before the monitor started\n");
    test_reader reader(log);
    ASSERT_GE(reader.fd, 0);
    EXPECT_EQ(reader.increment, 512u);
    EXPECT_EQ(reader.length, 0u);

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

// The capacity after a scan tells the reads it made: the first asks for the
// buffer less one byte, each later one for 512 bytes after growing by 512,
// and a read that gets all it asked for always leads to one more.
TEST_F(log_file_test, read_sizes_follow_the_growing_buffer)
{
    struct {
        size_t appended;
        uint32_t capacity;
    } cases[] = {
        {1, 512},     // one read of 511 finds 1
        {510, 512},   // one short read
        {511, 1024},  // 511 fills the read: grow, a read of 512 finds the end
        {1022, 1024}, // 511 + 511
        {1023, 1536}, // 511 + 512, grow, a read finds nothing
        {2000, 2048}, // 511 + 512 + 512 + 465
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
        EXPECT_EQ(std::string(scanned), text) << c.appended;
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

    // 2047 fill it: one growth step.
    append_file(log, std::string(2047, 'c'));
    EXPECT_EQ(text_of(reader.scan()), std::string(2047, 'c'));
    EXPECT_EQ(reader.capacity, 2560u);

    // Nothing new: no growth, one empty read.
    EXPECT_EQ(text_of(reader.scan()), "");
    EXPECT_EQ(reader.capacity, 2560u);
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

TEST_F(log_file_test, a_moved_log_is_still_read_and_the_new_one_never)
{
    write_file(log, "old\n");
    test_reader reader(log);
    const std::string moved = dir.file("alert.log.0");
    ASSERT_EQ(rename(log.c_str(), moved.c_str()), 0);
    write_file(log, "new log at the path\n");
    append_file(moved, "still written to the old one\n");
    EXPECT_EQ(text_of(reader.scan()), "still written to the old one\n");
    append_file(log, "more in the new log\n");
    EXPECT_EQ(text_of(reader.scan()), "");

    // Removed and created again: the same.
    ASSERT_EQ(unlink(moved.c_str()), 0);
    EXPECT_EQ(text_of(reader.scan()), "");
}

TEST_F(log_file_test, after_truncation_only_text_beyond_the_old_position_is_seen)
{
    write_file(log, "");
    test_reader reader(log);
    append_file(log, "0123456789\n"); // 11 bytes: the position is 11
    EXPECT_EQ(text_of(reader.scan()), "0123456789\n");

    ASSERT_EQ(truncate(log.c_str(), 0), 0);
    append_file(log, "short\n"); // 6 bytes, below the position
    EXPECT_EQ(text_of(reader.scan()), "");
    append_file(log, "longer line\n"); // the file is now 18 bytes
    EXPECT_EQ(text_of(reader.scan()), "r line\n");
}
