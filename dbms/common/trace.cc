/*
 * Builds each diagnostic line in memory and passes it complete to write_all(), on the descriptor
 * that output_fd() picks at that moment. Normal lines go through trace::line(), which tests the
 * level first and then lets a trace_line collect the pieces; line_signal_safe() does the same work
 * on its own stack buffer. The static members of trace are shared by all callers, and
 * trace_to_file must change together with trace_file, so files are switched by closing first and
 * then opening.
 */
#include "trace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "compat.h"
#include "write_all.h"

int trace::trace_level = 0;
int trace::trace_to_file = 0;
trace_stream trace::trace_file;
char* trace::trace_file_name = nullptr;
long trace::trace_file_size = 100000;
char* trace::trace_level_file = nullptr;

trace_stream::~trace_stream()
{
    close();
}

bool trace_stream::open(const char* name)
{
    if (fd >= 0 || name == nullptr)
        return false;
    // A symbolic link as the last component is refused: it would make the
    // trace land in whatever file the link names.
    fd = ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    return fd >= 0;
}

void trace_stream::close()
{
    if (fd >= 0) {
        ::close(fd);
        // Makes a second close harmless, such as the destructor's after close_trace_file().
        fd = -1;
    }
}

trace_line::trace_line() : buffer(local), length(0), capacity(sizeof local)
{
    char stamp[64];
    const size_t n = format_time_stamp(stamp, sizeof stamp, time(nullptr));
    append(stamp, n);
}

trace_line::~trace_line()
{
    if (buffer != local)
        free(buffer);
}

// Keeps length below capacity, so that emit() has room for the newline without growing. Capacity
// doubles until the text fits: with 20 bytes in the local 512, adding 1500 needs 1521 and so
// allocates 2048.
void trace_line::append(const char* text, size_t len)
{
    if (length + len + 1 > capacity) {
        size_t wanted = capacity * 2;
        while (length + len + 1 > wanted)
            wanted *= 2;
        char* grown = static_cast<char*>(malloc(wanted));
        if (grown == nullptr) {
            // Keep what fits: a cut line is better than none.
            len = capacity - length - 1;
        } else {
            memcpy(grown, buffer, length);
            if (buffer != local)
                free(buffer);
            buffer = grown;
            capacity = wanted;
        }
    }
    memcpy(buffer + length, text, len);
    length += len;
}

void trace_line::add(const char* text)
{
    if (text != nullptr)
        append(text, strlen(text));
}

void trace_line::add(const std::string& text)
{
    append(text.data(), text.size());
}

void trace_line::add(char c)
{
    append(&c, 1);
}

void trace_line::add(bool value)
{
    append(value ? "1" : "0", 1);
}

void trace_line::add(int value)
{
    add_format("%d", value);
}

void trace_line::add(unsigned value)
{
    add_format("%u", value);
}

void trace_line::add(long value)
{
    add_format("%ld", value);
}

void trace_line::add(unsigned long value)
{
    add_format("%lu", value);
}

void trace_line::add(long long value)
{
    add_format("%lld", value);
}

void trace_line::add(unsigned long long value)
{
    add_format("%llu", value);
}

void trace_line::add(double value)
{
    add_format("%g", value);
}

void trace_line::add_format(const char* format, ...)
{
    char small[128];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        append(small, static_cast<size_t>(n));
        return;
    }
    // The text did not fit, and n is its full length: 200 characters need 201 bytes with the NUL.
    // When memory runs out, this piece is left out and the rest of the line goes on.
    char* large = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (large == nullptr)
        return;
    // The first vsnprintf() used up args, so they are started again.
    va_start(args, format);
    vsnprintf(large, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    append(large, static_cast<size_t>(n));
    free(large);
}

void trace_line::emit()
{
    buffer[length++] = '\n';
    write_all(trace::output_fd(), buffer, length);
    // Takes the newline off again, so the collected text is as it was before the write.
    length--;
}

void trace::open_trace_file(const char* name)
{
    trace_to_file = trace_file.open(name) ? 1 : 0;
    // The name is kept even if the open failed, so reopen_trace_file() can try it again later.
    char* copy = name != nullptr ? strdup(name) : nullptr;
    free(trace_file_name);
    trace_file_name = copy;
}

void trace::close_trace_file()
{
    trace_to_file = 0;
    trace_file.close();
}

void trace::reopen_trace_file()
{
    close_trace_file();
    open_trace_file(trace_file_name); // copies the name before freeing it
}

// Keeps two older generations: ".0" becomes ".1", then the current file becomes ".0" and a new one
// is started. At the default limit, a file of 99999 bytes stays and one of 100000 is rotated.
boolean_t trace::rotate_trace_file()
{
    if (trace_file_name == nullptr)
        return FALSE;
    // Only regular files are renamed: never a link, a device or a FIFO.
    struct stat st;
    if (lstat(trace_file_name, &st) != 0) {
        line(2, "Unable to get stats of trace file.");
        return FALSE;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < trace_file_size)
        return FALSE;
    // A copy, since open_trace_file() frees trace_file_name while the name is still in use.
    const std::string name = trace_file_name;
    const std::string older = name + ".1";
    const std::string recent = name + ".0";
    if (lstat(recent.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        rename(recent.c_str(), older.c_str());
    close_trace_file();
    rename(name.c_str(), recent.c_str());
    open_trace_file(name.c_str());
    return TRUE;
}

void trace::trace_message(const char* message, int level)
{
    line(level, message);
}

// Reads the level file only when name is null. A file that cannot be opened or does not start with
// a number leaves the level unchanged.
void trace::update_trace_level(const char* name)
{
    if (name != nullptr || trace_level_file == nullptr)
        return;
    FILE* f = fopen(trace_level_file, "r");
    if (f == nullptr)
        return;
    int level = 0;
    if (fscanf(f, "%d", &level) == 1 && level != trace_level) {
        // Written before the change, so the old level decides whether it appears: going from 3 to
        // 0 is traced, going from 0 to 3 is not.
        line(2, "Setting trace level : ", level);
        trace_level = level;
    }
    fclose(f);
}

// Uses neither malloc() nor stdio, which a signal handler must not call.
void trace::line_signal_safe(int level, const char* text, long number)
{
    if (trace_level < level)
        return;
    char buf[256];
    size_t len = format_time_stamp_signal_safe(buf, sizeof buf, time(nullptr));
    // Stops 24 bytes before the end, which leaves room for a sign, the 19 digits of a 64-bit long
    // and the newline.
    for (const char* p = text; p != nullptr && *p != '\0' && len < sizeof buf - 24; ++p)
        buf[len++] = *p;
    char digits[24];
    size_t n = 0;
    // Negating in unsigned arithmetic also works for LONG_MIN, whose negation overflows a long.
    unsigned long magnitude =
        number < 0 ? 0UL - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
    // Digits come out lowest first, 305 as 5, 0, 3, and are copied backwards below. The loop runs
    // at least once, so zero prints as 0.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        buf[len++] = '-';
    while (n > 0)
        buf[len++] = digits[--n];
    buf[len++] = '\n';
    write_all(output_fd(), buf, len);
}

// Below level 5, line() returns before it builds a trace_line, so no time stamp is made.
void trace_entering(const char* file, const char* function, int line)
{
    trace::line(5, "+++ Entering: ", function, " source: ", file, " line: ", line);
}
