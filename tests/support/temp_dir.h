#ifndef TEST_TEMP_DIR_H
#define TEST_TEMP_DIR_H

#include <string>

/* A fresh folder under $TMPDIR (or /tmp), removed with its contents. */
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

/* Whole file as a string; empty when it cannot be read. */
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
void append_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

/* The text after the "%b %d %T " time stamp of every line. */
std::string strip_time_stamps(const std::string& text);
/* Whether text begins with a "%b %d %T " time stamp. */
bool starts_with_time_stamp(const std::string& text);

#endif
