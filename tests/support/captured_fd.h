#ifndef TEST_CAPTURED_FD_H
#define TEST_CAPTURED_FD_H

#include <string>

/* Redirects a descriptor (standard error by default) into a file while it
   lives; text() gives what was written so far. */
class captured_fd {
public:
    explicit captured_fd(int fd = 2);
    ~captured_fd();
    captured_fd(const captured_fd&) = delete;
    captured_fd& operator=(const captured_fd&) = delete;

    std::string text() const;

private:
    int fd;
    int saved;
    std::string path;
};

#endif
