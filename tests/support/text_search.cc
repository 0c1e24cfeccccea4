/*
 * Counts and filters text by substring; lines_with works on the lines that lines_of splits.
 */
#include "text_search.h"

#include <sstream>

int occurrences(const std::string& text, const std::string& needle)
{
    int count = 0;
    // The search resumes one character further on, so overlapping matches count: "aa" occurs twice
    // in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // A final newline adds no empty last line.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& needle)
{
    std::vector<std::string> found;
    for (const std::string& line : lines_of(text))
        if (line.find(needle) != std::string::npos)
            found.push_back(line);
    return found;
}
