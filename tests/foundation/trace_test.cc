/*
 * Checks the trace: which lines are written, where they go, and how the file is rotated. The
 * level, the file name and the open stream are shared by the whole process, so the fixture holds a
 * trace_guard and a directory of its own. A test sets the level, opens a file, writes lines and
 * reads the file back, mostly with the time stamps stripped. The rotation tests build on the same
 * fixture with a limit of 100 bytes.
 */
#include "trace.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "captured_fd.h"
#include "temp_dir.h"
#include "trace_guard.h"

namespace {

class trace_test : public ::testing::Test {
protected:
    trace_guard guard;
    temp_dir dir;
};

} // namespace

TEST_F(trace_test, line_is_time_stamp_then_pieces_then_newline)
{
    trace::trace_level = 2;
    trace::open_trace_file(dir.file("t").c_str());
    ASSERT_EQ(trace::trace_to_file, 1);
    trace::line(2, "Setting ", "PROBE_TIMEOUT", " to ", 90L);
    // A null string adds nothing to the line. Doubles are written with six significant digits, so
    // 123456789.0 becomes 1.23457e+08.
    trace::line(1, "null piece:", static_cast<const char*>(nullptr), ":", -7, " ", 1.5, " ", 123456789.0);
    const std::string text = read_file(dir.file("t"));
    EXPECT_EQ(strip_time_stamps(text), "Setting PROBE_TIMEOUT to 90\nnull piece::-7 1.5 1.23457e+08\n");
    EXPECT_TRUE(starts_with_time_stamp(text)) << text;
}

TEST_F(trace_test, levels_gate_lines)
{
    // A line is written when its level is not above trace_level: at 4 the line of level 5 is
    // missing, at 5 it appears.
    struct {
        int level;
        std::string expected;
    } cases[] = {
        {-1, ""},
        {0, ""},
        {1, "one\n"},
        {2, "one\ntwo\n"},
        {4, "one\ntwo\n"},
        {5, "one\ntwo\nfive\n"},
    };
    for (const auto& c : cases) {
        // Needed before the open: opening while the stream is still open fails, and the lines
        // would not reach this round's file.
        trace_guard::restore();
        const std::string name = dir.file("level" + std::to_string(c.level));
        trace::open_trace_file(name.c_str());
        trace::trace_level = c.level;
        trace::line(1, "one");
        trace::line(2, "two");
        trace::line(5, "five");
        EXPECT_EQ(strip_time_stamps(read_file(name)), c.expected) << "level " << c.level;
    }
}

TEST_F(trace_test, goes_to_standard_error_without_a_file)
{
    trace::trace_level = 1;
    {
        captured_fd err;
        trace::line(1, "no file");
        EXPECT_EQ(strip_time_stamps(err.text()), "no file\n");
    }
    {
        // Capturing starts before the open, so the expected text also shows that a failed open
        // prints nothing itself. The name is kept even so.
        captured_fd err;
        trace::open_trace_file(dir.file("missing/dir/t").c_str());
        EXPECT_EQ(trace::trace_to_file, 0);
        EXPECT_STREQ(trace::trace_file_name, dir.file("missing/dir/t").c_str());
        trace::line(1, "open failed");
        EXPECT_EQ(strip_time_stamps(err.text()), "open failed\n");
    }
    {
        trace::open_trace_file(dir.file("t").c_str());
        trace::close_trace_file();
        captured_fd err;
        trace::line(1, "after close");
        EXPECT_EQ(strip_time_stamps(err.text()), "after close\n");
    }
}

TEST_F(trace_test, open_appends_with_mode_0666_under_umask)
{
    // Fixes the mask so that the result does not depend on the caller's: 0666 without 022 is 0644.
    const mode_t old_mask = umask(022);
    write_file(dir.file("t"), "old\n");
    trace::trace_level = 1;
    trace::open_trace_file(dir.file("t").c_str());
    trace::line(1, "new");
    EXPECT_EQ(strip_time_stamps(read_file(dir.file("t"))), "old\nnew\n");
    trace::close_trace_file();

    trace::open_trace_file(dir.file("fresh").c_str());
    struct stat st;
    ASSERT_EQ(stat(dir.file("fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    umask(old_mask);
}

/* A link as the last component would send the trace into whatever file it
   names: it is not opened, and the lines stay on standard error. */
TEST_F(trace_test, a_symbolic_link_is_not_opened)
{
    write_file(dir.file("victim"), "untouched\n");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("link").c_str()), 0);
    trace::trace_level = 1;
    trace::open_trace_file(dir.file("link").c_str());
    EXPECT_EQ(trace::trace_to_file, 0);
    captured_fd err;
    trace::line(1, "to standard error");
    EXPECT_EQ(strip_time_stamps(err.text()), "to standard error\n");
    EXPECT_EQ(read_file(dir.file("victim")), "untouched\n");
}

TEST_F(trace_test, opening_an_open_stream_fails_and_keeps_the_old_file)
{
    trace::trace_level = 1;
    trace::open_trace_file(dir.file("a").c_str());
    trace::open_trace_file(dir.file("b").c_str());
    // The flag drops to 0 although the stream is still open on the first file, so the two can
    // disagree. Close the trace before opening another.
    EXPECT_EQ(trace::trace_to_file, 0);
    EXPECT_TRUE(trace::trace_file.is_open());
    EXPECT_FALSE(file_exists(dir.file("b")));
}

TEST_F(trace_test, entry_line_has_two_blanks_before_source)
{
    trace::trace_level = 5;
    trace::open_trace_file(dir.file("t").c_str());
    // The empty second argument stands between two blanks, which is why both appear before
    // "source:".
    trace_entering("/src/x.cc", "", 42);
    TRACE_ENTERING();
    const std::string text = strip_time_stamps(read_file(dir.file("t")));
    const std::string first = "+++ Entering:  source: /src/x.cc line: 42\n";
    ASSERT_EQ(text.substr(0, first.size()), first);
    // The macro's line number changes when this file is edited, so the check stops before it.
    EXPECT_NE(text.find(std::string(" source: ") + __FILE__ + " line: "), std::string::npos) << text;
    trace::trace_level = 4;
    trace_entering("/src/x.cc", "", 1);
    EXPECT_EQ(strip_time_stamps(read_file(dir.file("t"))), text);
}

TEST_F(trace_test, trace_message_writes_one_piece_at_its_level)
{
    trace::trace_level = 1;
    trace::open_trace_file(dir.file("t").c_str());
    // The text comes first and the level second, the reverse of trace::line.
    trace::trace_message("HV[x]:g:r: text", 1);
    trace::trace_message("hidden", 2);
    EXPECT_EQ(strip_time_stamps(read_file(dir.file("t"))), "HV[x]:g:r: text\n");
}

TEST_F(trace_test, long_line_is_written_whole_in_one_piece)
{
    trace::trace_level = 1;
    trace::open_trace_file(dir.file("t").c_str());
    // With the pieces around it the line has 100002 characters, so a fixed buffer of a smaller
    // size would cut it.
    const std::string big(100000, 'x');
    trace::line(1, "a", big, "b");
    EXPECT_EQ(strip_time_stamps(read_file(dir.file("t"))), "a" + big + "b\n");
}

TEST_F(trace_test, lines_of_two_processes_never_mix)
{
    trace::trace_level = 1;
    trace::open_trace_file(dir.file("t").c_str());
    const std::string a(3000, 'a');
    const std::string b(3000, 'b');
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // Both processes run this loop on the file opened before the fork, which gives 2 x 200 = 400
    // lines.
    for (int i = 0; i < 200; ++i)
        trace::line(1, pid == 0 ? a : b);
    if (pid == 0)
        _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string text = strip_time_stamps(read_file(dir.file("t")));
    size_t lines = 0;
    for (size_t pos = 0; pos < text.size(); ++lines) {
        const size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        const std::string l = text.substr(pos, end - pos);
        // A line made of parts from both processes would equal neither string.
        EXPECT_TRUE(l == a || l == b) << "mixed line at " << lines;
        pos = end + 1;
    }
    EXPECT_EQ(lines, 400u);
}

TEST_F(trace_test, signal_safe_line_has_the_same_form)
{
    trace::trace_level = 2;
    trace::open_trace_file(dir.file("t").c_str());
    // The ordinary line comes first because the signal-safe stamp uses the zone offset that the
    // last ordinary stamp saw.
    trace::line(2, "Child died: Signal received ", 17);
    trace::line_signal_safe(2, "Child died: Signal received ", 17);
    trace::line_signal_safe(2, "Waitpid status ", -1);
    trace::line_signal_safe(3, "hidden ", 1);
    const std::string text = read_file(dir.file("t"));
    EXPECT_EQ(strip_time_stamps(text),
              "Child died: Signal received 17\nChild died: Signal received 17\nWaitpid status -1\n");
    // A stamp is 16 characters long with its closing blank; the second one starts right after the
    // first newline.
    EXPECT_EQ(text.substr(0, 16), text.substr(text.find('\n') + 1, 16));
}

// Starts each test with an empty, open trace file and a limit of 100 bytes. Rotation moves the
// file to the name with .0 and an earlier .0 to .1.
class rotation_test : public trace_test {
protected:
    std::string name;
    void SetUp() override
    {
        name = dir.file("trace");
        trace::trace_level = 2;
        trace::trace_file_size = 100;
        trace::open_trace_file(name.c_str());
    }
    // Grows the file from outside the trace, without a time stamp, so that its size is exact. The
    // size must not be below the present one, or the unsigned difference wraps to a huge count.
    void fill_to(size_t size)
    {
        const off_t now = file_size(name);
        append_file(name, std::string(size - static_cast<size_t>(now), 'x'));
    }
    static off_t file_size(const std::string& path)
    {
        struct stat st;
        // A missing file gives -1, which keeps it apart from an empty one.
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
};

TEST_F(rotation_test, size_at_the_limit_rotates_one_byte_less_does_not)
{
    // The limit itself counts as full: 99 bytes stay, and the one byte added below makes the file
    // rotate.
    fill_to(99);
    EXPECT_EQ(trace::rotate_trace_file(), FALSE);
    EXPECT_FALSE(file_exists(name + ".0"));
    fill_to(100);
    EXPECT_EQ(trace::rotate_trace_file(), TRUE);
    EXPECT_EQ(file_size(name + ".0"), 100);
    EXPECT_EQ(file_size(name), 0);
    EXPECT_FALSE(file_exists(name + ".1"));
    EXPECT_EQ(trace::trace_to_file, 1);
}

TEST_F(rotation_test, second_rotation_shifts_generations)
{
    write_file(name, std::string(100, '1'));
    ASSERT_EQ(trace::rotate_trace_file(), TRUE);
    // The 120 characters alone exceed the limit; the time stamp in front is why the check below
    // searches instead of comparing the whole file.
    trace::line(1, std::string(120, '2'));
    ASSERT_EQ(trace::rotate_trace_file(), TRUE);
    EXPECT_EQ(read_file(name + ".1"), std::string(100, '1'));
    EXPECT_NE(read_file(name + ".0").find(std::string(120, '2')), std::string::npos);
    EXPECT_EQ(file_size(name), 0);
    // The lines after a rotation go to the new file.
    trace::line(1, "fresh");
    EXPECT_EQ(strip_time_stamps(read_file(name)), "fresh\n");
}

TEST_F(rotation_test, older_generation_without_recent_one_is_untouched)
{
    // Without a .0 there is nothing to move to .1, so the old content there must survive.
    write_file(name + ".1", "keep");
    fill_to(150);
    ASSERT_EQ(trace::rotate_trace_file(), TRUE);
    EXPECT_EQ(read_file(name + ".1"), "keep");
    EXPECT_EQ(file_size(name + ".0"), 150);
}

/* Rotation renames regular files only: a trace file replaced by a link
   keeps its name and so does the link's target; a link as the recent
   generation is not moved to the older one. */
TEST_F(rotation_test, only_regular_files_are_renamed)
{
    const std::string target = dir.file("target");
    write_file(target, std::string(150, 't'));
    ASSERT_EQ(unlink(name.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    // The target has 150 bytes, over the limit, so it is the link and not the size that prevents
    // the rotation.
    EXPECT_EQ(trace::rotate_trace_file(), FALSE);
    EXPECT_FALSE(file_exists(name + ".0"));
    EXPECT_EQ(read_file(target), std::string(150, 't'));

    ASSERT_EQ(unlink(name.c_str()), 0);
    write_file(name, std::string(150, 'n'));
    ASSERT_EQ(symlink(target.c_str(), (name + ".0").c_str()), 0);
    EXPECT_EQ(trace::rotate_trace_file(), TRUE);
    EXPECT_FALSE(file_exists(name + ".1"));
    EXPECT_EQ(read_file(name + ".0"), std::string(150, 'n'));
    struct stat st;
    // lstat looks at the name itself; stat would follow a link left there and report its target as
    // a regular file.
    ASSERT_EQ(lstat((name + ".0").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(target), std::string(150, 't'));
}

TEST_F(rotation_test, no_file_ever_opened_returns_false_silently)
{
    // SetUp has already opened a file, so that state is undone and the name set to null by hand.
    trace_guard::restore();
    free(trace::trace_file_name);
    trace::trace_file_name = nullptr;
    // Raised again so that a message of level 1 or 2 would show in the captured text.
    trace::trace_level = 2;
    captured_fd err;
    EXPECT_EQ(trace::rotate_trace_file(), FALSE);
    EXPECT_EQ(err.text(), "");
}

TEST_F(rotation_test, deleted_file_is_reported_to_the_open_file_and_not_recreated)
{
    fill_to(150);
    // Opened before the unlink, because the descriptor still reaches the file once its name is
    // gone.
    const int fd = open(name.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(unlink(name.c_str()), 0);
    EXPECT_EQ(trace::rotate_trace_file(), FALSE);
    EXPECT_FALSE(file_exists(name));
    char buf[4096];
    // The filler ends at byte 150, so reading from there gives just what the rotation wrote.
    const ssize_t n = pread(fd, buf, sizeof buf, 150);
    close(fd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(strip_time_stamps(std::string(buf, n)), "Unable to get stats of trace file.\n");
}

TEST_F(rotation_test, trace_level_file_updates_the_level)
{
    write_file(dir.file("level"), "4\n");
    trace::trace_level_file = strdup(dir.file("level").c_str());
    // An argument that is not null leaves the level alone; with null the level is read from the
    // file.
    trace::update_trace_level("given");
    EXPECT_EQ(trace::trace_level, 2);
    trace::update_trace_level(nullptr);
    EXPECT_EQ(trace::trace_level, 4);
    free(trace::trace_level_file);
    trace::trace_level_file = nullptr;
    EXPECT_NE(strip_time_stamps(read_file(name)).find("Setting trace level : 4\n"), std::string::npos);
}
