#ifndef BENCH_SUPPORT_H
#define BENCH_SUPPORT_H

/* Set-up shared by the benchmark programs. Any failure is reported on
   standard error and aborts the program. */

#include <string>
#include <vector>

/* A fresh folder under $TMPDIR (or /tmp) named <prefix>-XXXXXX, removed
   with everything in it. */
class bench_folder {
public:
    explicit bench_folder(const char* prefix);
    ~bench_folder();
    bench_folder(const bench_folder&) = delete;
    bench_folder& operator=(const bench_folder&) = delete;

    /* Writes content to the file name in the folder; returns its path. */
    std::string write(const std::string& name, const std::string& content);

    const std::string& path() const { return folder; }

private:
    std::string folder;
};

/* Seconds of one run of args[0] (searched on PATH) with args, its standard
   output to /dev/null, from before the spawn to after it was reaped. An
   exit status above max_status, or an end by a signal, aborts. */
double run_seconds(std::vector<std::string> args, int max_status = 0);

/* The newlines of the file at path, counted in one pass of read and memchr
   (what wc -l does): the cost of merely reading a file, as a baseline. */
long count_lines(const char* path);

#endif
