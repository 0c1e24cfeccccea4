#ifndef LOG_FILE_H
#define LOG_FILE_H

/* Reader of the database's alert log: positioned at the end when created,
   each scan returns all text appended since the previous one. It follows
   the path: a log moved away and created again, or truncated, is read on
   from the start of the new text, and a log that is not there (or is not a
   regular file) is looked for again at each scan. */

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

class log_file {
public:
    int32_t fd;
    char* buffer;
    uint32_t capacity;
    uint32_t increment; /* size of the first buffer; it doubles when full */
    uint32_t length;
    char* path;         /* own copy of the log's path; null when none */
    dev_t device;       /* identity of the open file */
    ino_t inode;
    bool absent;        /* the path named no regular file at the last look */

    explicit log_file(const char* path);
    virtual ~log_file();
    /* The new text, NUL-terminated; "" when none; null when not open. */
    const char* scan();

private:
    bool open_log(bool at_end);
    void note_absent();
    void follow_path();
    void switch_to(int next, const struct stat& status);
    bool read_to_end();
    bool make_room();
};

#endif
