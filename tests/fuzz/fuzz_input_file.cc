/*
 * Keeps one temporary file per process and rewrites it for each input, so the returned path stays
 * the same and a call replaces the content of the one before. The static path is empty until
 * create_file has run, which makes it the mark for first use.
 */
#include "fuzz_input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

std::string path;

void remove_file()
{
    if (!path.empty())
        unlink(path.c_str());
}

void fail(const char* what)
{
    fprintf(stderr, "fuzz input file %s: %s: %s\n", path.c_str(), what, strerror(errno));
    abort();
}

void create_file()
{
    const char* tmp = getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/rdbmon-fuzz-XXXXXX";
    int fd = mkstemp(&name[0]);
    path = name;
    if (fd < 0)
        fail("mkstemp");
    if (close(fd) != 0)
        fail("close");
    atexit(remove_file);
}

} // namespace

const char* fuzz_input_file(const uint8_t* data, size_t size)
{
    if (path.empty())
        create_file();
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        fail("open");
    // A write may take fewer bytes than asked, so the loop goes on with the remainder.
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("write");
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    if (close(fd) != 0)
        fail("close");
    return path.c_str();
}
