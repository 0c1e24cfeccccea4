/*
 * Creates and removes temporary folders, and reads, writes and appends whole files for the tests.
 * It also recognises and strips the time stamps that begin lines; both public functions for this
 * rely on the same matcher, is_time_stamp.
 */
#include "temp_dir.h"

#include <ctype.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

temp_dir::temp_dir()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rdbmon-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern must be writable and becomes dir
    // only afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

temp_dir::~temp_dir()
{
    const std::string command = "rm -rf '" + dir + "'";
    if (system(command.c_str()) != 0) {
        // Nothing more to do in a destructor.
    }
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void append_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << content;
}

bool file_exists(const std::string& path)
{
    struct stat st;
    // stat follows links: a dangling link counts as missing, while a folder counts as existing.
    return stat(path.c_str(), &st) == 0;
}

namespace {

// "Mmm dd hh:mm:ss " at text[pos]?
bool is_time_stamp(const std::string& text, size_t pos)
{
    // Just the shape is checked: "Mar 07 12:30:05 " fits, "Mar  7 12:30:05 " with a blank for the
    // digit does not.
    static const char shape[] = "Aaa 00 00:00:00 ";
    // Both callers pass a pos no larger than the size, so the subtraction cannot wrap.
    if (text.size() - pos < sizeof shape - 1)
        return false;
    for (size_t i = 0; i < sizeof shape - 1; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[pos + i]);
        const char want = shape[i];
        const bool ok = want == 'A' ? isupper(c) != 0
                      : want == 'a' ? islower(c) != 0
                      : want == '0' ? isdigit(c) != 0
                                    : c == static_cast<unsigned char>(want);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool starts_with_time_stamp(const std::string& text)
{
    return is_time_stamp(text, 0);
}

std::string strip_time_stamps(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        // The shape is 16 characters long. The rest of the line is copied with its newline, if it
        // has one.
        if (is_time_stamp(text, pos))
            pos += 16;
        const size_t end = text.find('\n', pos);
        const size_t stop = end == std::string::npos ? text.size() : end + 1;
        out.append(text, pos, stop - pos);
        pos = stop;
    }
    return out;
}
