/*
 * Gives the instance its file access through plain descriptors, with failures turned into a
 * message built from errno. Reads gather a whole file in memory up to a limit, while replacements
 * go to a temporary file that takes over the name only once it is completely written. The lock is
 * separate: none of the read or write functions takes it, so a caller that changes files holds a
 * simdb_lock around its calls.
 */
#include "simdb_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads errno as it stands, so it has to be called before close or unlink, which may change it.
std::string simdb_errno_text(const std::string& what)
{
    return what + ": " + strerror(errno);
}

bool simdb_read_file(const std::string& path, std::string& content, std::string& error, bool* missing)
{
    if (missing != nullptr)
        *missing = false;
    content.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT && missing != nullptr)
            *missing = true;
        error = simdb_errno_text(path);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = simdb_errno_text(path);
        close(fd);
        return false;
    }
    // Opening a folder for reading succeeds, so the type is checked here.
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        close(fd);
        return false;
    }
    char buf[8192];
    // Reads to the end instead of trusting st_size, which is 0 for files under /proc.
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = simdb_errno_text(path);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        // Tested before appending, so content never exceeds 1048576 bytes; a file of exactly that
        // size is accepted.
        if (content.size() + static_cast<size_t>(n) > simdb_max_file_size) {
            error = path + ": larger than " + std::to_string(simdb_max_file_size) + " bytes";
            close(fd);
            return false;
        }
        content.append(buf, static_cast<size_t>(n));
    }
    if (close(fd) != 0) {
        error = simdb_errno_text(path);
        return false;
    }
    return true;
}

// A write may take only part: if 4 of 10 bytes go out, the next round starts at byte 4 with 6
// left. An empty text makes no call at all.
bool simdb_write_all(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t size = text.size();
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The new file takes the place of the old one, so mode (less the umask) applies at every
// replacement, not just the first.
bool simdb_write_file(const std::string& path, const std::string& content, mode_t mode, std::string& error)
{
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    unlink(temp.c_str()); // a leftover of a process with this id that was killed
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        error = simdb_errno_text(temp);
        return false;
    }
    if (!simdb_write_all(fd, content)) {
        error = simdb_errno_text(temp);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    // Some file systems report a failed write only at close, so this is checked while the old
    // content is still in place.
    if (close(fd) != 0) {
        error = simdb_errno_text(temp);
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        error = simdb_errno_text("rename " + temp + " to " + path);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// An empty text still creates the file, which simdb_instance::create uses for the logs.
bool simdb_append_file(const std::string& path, const std::string& text, std::string& error)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        error = simdb_errno_text(path);
        return false;
    }
    if (!simdb_write_all(fd, text)) {
        error = simdb_errno_text(path);
        close(fd);
        return false;
    }
    if (close(fd) != 0) {
        error = simdb_errno_text(path);
        return false;
    }
    return true;
}

bool simdb_remove_file(const std::string& path, bool missing_ok, std::string& error)
{
    if (unlink(path.c_str()) == 0 || (missing_ok && errno == ENOENT))
        return true;
    error = simdb_errno_text(path);
    return false;
}

simdb_lock::~simdb_lock()
{
    release();
}

bool simdb_lock::acquire(const std::string& dir, std::string& error)
{
    // A second descriptor on the same file would wait forever for the lock this object already
    // holds, so that one goes first.
    release();
    const std::string path = dir + "/lock";
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        error = simdb_errno_text(path);
        return false;
    }
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        error = simdb_errno_text("flock " + path);
        close(fd);
        fd = -1;
        return false;
    }
    return true;
}

void simdb_lock::release()
{
    if (fd >= 0) {
        close(fd); // closing the descriptor drops the lock
        // With -1 a repeated release, such as the destructor's, does nothing.
        fd = -1;
    }
}
