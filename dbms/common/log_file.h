#ifndef LOG_FILE_H
#define LOG_FILE_H

/* Reader of the database's alert log: positioned at the end when created,
   each scan returns all text appended since the previous one. */

#include <stdint.h>

class log_file {
public:
    int32_t fd;
    char* buffer;
    uint32_t capacity;
    uint32_t increment;
    uint32_t length;

    explicit log_file(const char* path);
    virtual ~log_file();
    /* The new text, NUL-terminated; "" when none; null when not open. */
    const char* scan();
};

#endif
