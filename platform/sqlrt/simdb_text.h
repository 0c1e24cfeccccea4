#ifndef SIMDB_TEXT_H
#define SIMDB_TEXT_H

/* Text helpers of the instance files: lines, words and strict numbers. */

#include <stdint.h>

#include <string>
#include <vector>

/* The lines of content without their newlines; a last line without a
   newline counts too. */
std::vector<std::string> simdb_split_lines(const std::string& content);

/* The blank-separated words of line. */
std::vector<std::string> simdb_split_words(const std::string& line);

/* "<path>:<line>: ", the start of a message about the line of that index
   (counted from 0). */
std::string simdb_line_prefix(const std::string& path, size_t index);

/* True for a line that is empty, blank or a "#" comment. */
bool simdb_is_comment(const std::string& line);

/* Whole-text conversions: no blanks, no trailing characters, in range. */
bool simdb_parse_int32(const std::string& text, int32_t& value);
bool simdb_parse_int64(const std::string& text, int64_t& value);
/* A finite decimal number (no hexadecimal, infinity or NaN). */
bool simdb_parse_double(const std::string& text, double& value);

/* A double as the shortest text that reads back to the same value. */
std::string simdb_format_double(double value);

#endif
