#ifndef TEST_TEXT_SEARCH_H
#define TEST_TEXT_SEARCH_H

#include <string>
#include <vector>

/* Number of times needle occurs in text. */
int occurrences(const std::string& text, const std::string& needle);

/* The lines of text, without their newlines. */
std::vector<std::string> lines_of(const std::string& text);

/* The lines of text that contain needle, in order, without their newlines. */
std::vector<std::string> lines_with(const std::string& text, const std::string& needle);

#endif
