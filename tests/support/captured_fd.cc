/*
 * Points a descriptor at a temporary file for the object's lifetime and keeps a duplicate of the
 * original, which the destructor puts back.
 */
#include "captured_fd.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "temp_dir.h"

captured_fd::captured_fd(int target) : fd(target), saved(-1)
{
    char name[] = "/tmp/rdbmon-capture-XXXXXX";
    const int tmp = mkstemp(name);
    if (tmp < 0)
        throw std::runtime_error("mkstemp failed");
    path = name;
    // Text still buffered in stdio belongs to the old target.
    fflush(nullptr);
    saved = dup(fd);
    dup2(tmp, fd);
    close(tmp);
}

captured_fd::~captured_fd()
{
    fflush(nullptr);
    dup2(saved, fd);
    close(saved);
    unlink(path.c_str());
}

std::string captured_fd::text() const
{
    fflush(nullptr);
    return read_file(path);
}
