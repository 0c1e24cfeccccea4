/*
 * Cuts file content into lines and words and converts numbers in both directions. The parsers
 * share one filter, plain_number_text, and then demand that the C library's conversion uses up the
 * whole text. A result is therefore all or nothing: on false the output value is left as it was.
 */
#include "simdb_text.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

std::vector<std::string> simdb_split_lines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        lines.push_back(content.substr(start, end - start));
        // Steps over the newline. "a\n\nb" gives "a", "" and "b", while "a\n" gives only "a",
        // because start then equals the size.
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> simdb_split_words(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool simdb_is_comment(const std::string& line)
{
    for (char c : line) {
        if (c == '#')
            return true;
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
    }
    return true;
}

// Keeps out what strtoll or strtod would accept by themselves: leading blanks, hexadecimal, "inf"
// and "nan". A stray sign, as in "1-2", passes here and is caught by the callers' check of end.
static bool plain_number_text(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            return false;
    }
    return true;
}

bool simdb_parse_int64(const std::string& text, int64_t& value)
{
    if (!plain_number_text(text) || text.find_first_of(".eE") != std::string::npos)
        return false;
    // Cleared because a successful strtoll leaves errno alone, and an old error would look like an
    // overflow.
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    value = v;
    return true;
}

bool simdb_parse_int32(const std::string& text, int32_t& value)
{
    int64_t v = 0;
    if (!simdb_parse_int64(text, v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool simdb_parse_double(const std::string& text, double& value)
{
    if (!plain_number_text(text))
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !isfinite(v))
        return false;
    value = v;
    return true;
}

std::string simdb_format_double(double value)
{
    char buf[64];
    // 15 digits are enough for 0.1, while 1/3 needs 16; 17 identify every finite double.
    for (int precision = 15; precision <= 17; ++precision) {
        snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (strtod(buf, nullptr) == value)
            break;
    }
    return buf;
}

std::string simdb_line_prefix(const std::string& path, size_t index)
{
    return path + ":" + std::to_string(index + 1) + ": ";
}
