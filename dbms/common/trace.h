#ifndef TRACE_H
#define TRACE_H

/* The trace: time-stamped diagnostic lines, each with a minimum level,
   written to the trace file when one is open and to standard error
   otherwise. Every line reaches its file with one write, so the lines of
   the monitor and of its probe child never mix. */

#include <stddef.h>
#include <string>

#include "boolean_t.h"

/* The trace file: a descriptor opened for appending. */
class trace_stream {
public:
    int fd = -1;

    ~trace_stream();
    /* Fails, leaving an open file open, when the stream is open already. */
    bool open(const char* name);
    void close();
    bool is_open() const { return fd >= 0; }
};

/* Builds one trace line (time stamp, pieces, newline) and writes it. */
class trace_line {
public:
    trace_line();
    ~trace_line();
    trace_line(const trace_line&) = delete;
    trace_line& operator=(const trace_line&) = delete;

    void add(const char* text); /* a null text writes nothing */
    void add(const std::string& text);
    void add(char c);
    void add(bool value); /* 0 or 1 */
    void add(int value);
    void add(unsigned value);
    void add(long value);
    void add(unsigned long value);
    void add(long long value);
    void add(unsigned long long value);
    void add(double value); /* at most six significant digits */
    /* Appends text formatted by format (printf conversions). */
    void add_format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /* Writes the line with its newline, to the trace file or standard error. */
    void emit();

private:
    void append(const char* text, size_t len);

    char local[512];
    char* buffer;
    size_t length;
    size_t capacity;
};

class trace {
public:
    static int trace_level;
    static int trace_to_file;
    static trace_stream trace_file;
    static char* trace_file_name;
    static long trace_file_size;
    static char* trace_level_file;

    static void open_trace_file(const char* name);
    static void close_trace_file();
    static void reopen_trace_file();
    static boolean_t rotate_trace_file();
    static void trace_message(const char* message, int level);
    static void update_trace_level(const char* name);

    /* One line of pieces at a level: trace::line(2, "Setting ", name, " to ", 90). */
    template <typename... Pieces>
    static void line(int level, const Pieces&... pieces)
    {
        if (trace_level < level)
            return;
        trace_line out;
        (out.add(pieces), ...);
        out.emit();
    }

    /* One line of a text and a number, safe in a signal handler. */
    static void line_signal_safe(int level, const char* text, long number);

    /* Descriptor that the next line goes to. */
    static int output_fd() { return trace_to_file ? trace_file.fd : 2; }
};

/* Level 5: "+++ Entering: ", function, " source: ", file, " line: ", line. */
void trace_entering(const char* file, const char* function, int line);

/* The entry line of the calling function, with an empty function name. */
#define TRACE_ENTERING() trace_entering(__FILE__, "", __LINE__)

#endif
