/*
 * Converts the data files of an instance between text and row structs, with a parser and a
 * matching formatter for each of three formats. Nothing here touches the disk: callers hand in the
 * content, and path serves only to name the file in errors. A parser empties its result, then
 * takes the lines in order, skips comment lines and stops at the first bad one, so after a false
 * return the result may still hold the rows read before it. The formatters write the layout that
 * the parsers expect, which means both sides have to change together.
 */
#include "simdb_rows.h"

#include "simdb_text.h"

// Splits at the first and the last bar, so the name between them may hold bars itself:
// "12|a|b|3.5" gives number 12, name "a|b" and value 3.5.
bool simdb_parse_sysstat(const std::string& path, const std::string& content, std::vector<simdb_sysstat_row>& rows,
                         std::string& error)
{
    rows.clear();
    const std::vector<std::string> lines = simdb_split_lines(content);
    for (size_t n = 0; n < lines.size(); ++n) {
        if (simdb_is_comment(lines[n]))
            continue;
        const std::string& line = lines[n];
        const size_t first = line.find('|');
        const size_t last = line.rfind('|');
        simdb_sysstat_row row;
        // Equal positions mean that the line has a single bar, which leaves no room for a name.
        if (first == std::string::npos || first == last) {
            error = simdb_line_prefix(path, n) + "expected \"<statistic#>|<name>|<value>\"";
            return false;
        }
        if (!simdb_parse_int32(line.substr(0, first), row.number)) {
            error = simdb_line_prefix(path, n) + "bad statistic# '" + line.substr(0, first) + "'";
            return false;
        }
        std::string value = line.substr(last + 1);
        // With CRLF line ends the carriage return sticks to the last column, where it would become
        // part of the number's text.
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        if (!simdb_parse_double(value, row.value)) {
            error = simdb_line_prefix(path, n) + "bad value '" + value + "'";
            return false;
        }
        row.name = line.substr(first + 1, last - first - 1);
        rows.push_back(row);
    }
    return true;
}

std::string simdb_format_sysstat(const std::vector<simdb_sysstat_row>& rows)
{
    std::string text = "# statistic#|name|value\n";
    for (const simdb_sysstat_row& row : rows)
        text += std::to_string(row.number) + "|" + row.name + "|" + simdb_format_double(row.value) + "\n";
    return text;
}

bool simdb_parse_archdest(const std::string& path, const std::string& content,
                          std::vector<simdb_archdest_row>& rows, std::string& error)
{
    rows.clear();
    const std::vector<std::string> lines = simdb_split_lines(content);
    for (size_t n = 0; n < lines.size(); ++n) {
        if (simdb_is_comment(lines[n]))
            continue;
        // A copy, because the carriage return is cut off before the bars are searched.
        std::string line = lines[n];
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t first = line.find('|');
        // The guard matters: npos + 1 wraps to 0, and the search would start again at the front of
        // the line.
        const size_t second = first == std::string::npos ? std::string::npos : line.find('|', first + 1);
        const size_t last = line.rfind('|');
        // With exactly two bars the last one is the second, and the error column is missing.
        if (second == std::string::npos || last == second) {
            error = simdb_line_prefix(path, n) + "expected \"<status>|<target>|<destination>|<error>\"";
            return false;
        }
        simdb_archdest_row row;
        // The outer columns are cut at the first, second and last bar and the destination takes
        // what remains: "VALID|PRIMARY|a|b|" gives destination "a|b" and an empty error.
        row.status = line.substr(0, first);
        row.target = line.substr(first + 1, second - first - 1);
        row.destination = line.substr(second + 1, last - second - 1);
        row.error = line.substr(last + 1);
        rows.push_back(row);
    }
    return true;
}

std::string simdb_format_archdest(const std::vector<simdb_archdest_row>& rows)
{
    std::string text = "# status|target|destination|error (an empty column is NULL)\n";
    for (const simdb_archdest_row& row : rows)
        text += row.status + "|" + row.target + "|" + row.destination + "|" + row.error + "\n";
    return text;
}

// The column line has to come before any row and may appear once; a second one, or a row ahead of
// it, ends in the error branch.
bool simdb_parse_table(const std::string& path, const std::string& content, simdb_table& table, std::string& error)
{
    table = simdb_table();
    bool have_column = false;
    const std::vector<std::string> lines = simdb_split_lines(content);
    for (size_t n = 0; n < lines.size(); ++n) {
        if (simdb_is_comment(lines[n]))
            continue;
        // w[0] is read without a size check, so a line without words has to be caught by the
        // comment test above.
        const std::vector<std::string> w = simdb_split_words(lines[n]);
        if (w[0] == "column" && w.size() == 3 && !have_column) {
            table.column = w[1];
            table.type = w[2];
            have_column = true;
        } else if (w[0] == "row" && w.size() == 2 && have_column) {
            // Parsed only to check that it is a number. The text itself is stored, so "1.50" is
            // written back as "1.50".
            double value = 0;
            if (!simdb_parse_double(w[1], value)) {
                error = simdb_line_prefix(path, n) + "bad value '" + w[1] + "'";
                return false;
            }
            table.values.push_back(w[1]);
        } else {
            error = simdb_line_prefix(path, n) + "expected \"column <name> <type>\" first, then \"row <number>\" lines";
            return false;
        }
    }
    // Reached with no column when the content is empty or holds nothing but comments.
    if (!have_column) {
        error = path + ": no \"column <name> <type>\" line";
        return false;
    }
    return true;
}

std::string simdb_format_table(const simdb_table& table)
{
    std::string text = "column " + table.column + " " + table.type + "\n";
    for (const std::string& value : table.values)
        text += "row " + value + "\n";
    return text;
}
