#ifndef SIMDB_FILE_H
#define SIMDB_FILE_H

/* File access of the simulated instance: bounded whole-file reads, writes
   that replace a file in one step (temporary file, then rename), appends, and
   the instance lock that serialises every change. */

#include <sys/types.h>

#include <string>

/* The largest file of an instance that is read. */
const size_t simdb_max_file_size = 1 << 20;

/* Reads the regular file path into content. On failure returns false with a
   message of the form "<path>: <reason>" in error; a missing file sets
   missing (when given) and fails as well. */
bool simdb_read_file(const std::string& path, std::string& content, std::string& error, bool* missing = nullptr);

/* Replaces path with content (mode for a new file), through a temporary file
   in the same folder and rename, so that readers see the old or the new
   content and never a mix. */
bool simdb_write_file(const std::string& path, const std::string& content, mode_t mode, std::string& error);

/* Writes all of text to fd, going on after interruptions; false on an
   error (errno tells which). */
bool simdb_write_all(int fd, const std::string& text);

/* Appends text to path (created when missing) in one write. */
bool simdb_append_file(const std::string& path, const std::string& text, std::string& error);

/* Removes path; a missing file counts as success when missing_ok. */
bool simdb_remove_file(const std::string& path, bool missing_ok, std::string& error);

/* "<what>: <strerror(errno)>" */
std::string simdb_errno_text(const std::string& what);

/* An exclusive flock on the instance's lock file, held while it lives. */
class simdb_lock {
public:
    simdb_lock() : fd(-1) {}
    ~simdb_lock();
    simdb_lock(const simdb_lock&) = delete;
    simdb_lock& operator=(const simdb_lock&) = delete;

    /* Takes the lock on dir/lock, waiting for other holders. */
    bool acquire(const std::string& dir, std::string& error);
    void release();

private:
    int fd;
};

#endif
