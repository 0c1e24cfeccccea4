#ifndef HVAPI_STATE_H
#define HVAPI_STATE_H

/* The simulated cluster framework's state folder, shared by the library,
   hvsim and vigilctl. The layout and formats are described in README.md. */

#include <string>
#include <vector>

namespace hvsim {

/* One property line of a property file. */
struct property {
    bool standard;    /* "standard", else "extension" */
    std::string name;
    int type;         /* HVAPI_PROP_STRING, HVAPI_PROP_INT or HVAPI_PROP_BOOLEAN */
    std::string text; /* string value */
    int number;       /* integer or boolean value */
    size_t line;      /* index of its line in the file, from 0 */
};

/* The folder that HVAPI_STATE_DIR names: HVAPI_OK, or HVAPI_ERR_UNREACHABLE
   when the variable is unset or empty or does not name a folder. */
int state_dir(std::string* dir);
bool is_folder(const std::string& path);

/* A name usable as one path component: not null, not empty, not "." or
   "..", no "/". */
bool valid_name(const char* name);

std::string group_folder(const std::string& dir, const std::string& group);
std::string resource_file(const std::string& dir, const std::string& group, const std::string& resource);
std::string fault_file(const std::string& dir, const std::string& fault);
std::string property_fault_file(const std::string& dir, const std::string& name);
std::string events_file(const std::string& dir);

/* HVAPI_OK when the group folder and the resource file exist; else
   HVAPI_ERR_INVAL, HVAPI_ERR_NORG or HVAPI_ERR_NORS. */
int find_resource(const std::string& dir, const char* resource, const char* group);

/* Whole file into *content: HVAPI_OK, with *exists false (and nothing
   reported) when it does not exist, or HVAPI_ERR_IO (reported). */
int read_whole_file(const std::string& path, std::string* content, bool* exists);

/* Splits a file into its lines (without their newlines). */
std::vector<std::string> split_lines(const std::string& content);

/* Parses one line; false with *problem set when it is malformed. Comment
   and blank lines give true and *is_property false. */
bool parse_line(const std::string& line, property* out, bool* is_property, std::string* problem);

/* Reads and parses a property file: HVAPI_OK, HVAPI_ERR_NORS when it is
   gone, HVAPI_ERR_IO or HVAPI_ERR_BADFILE (both reported on standard error,
   never with a value). */
int read_properties(const std::string& path, std::vector<std::string>* lines, std::vector<property>* properties);

const property* find_property(const std::vector<property>& properties, bool standard, const std::string& name);

/* Replaces path by content: written to a temporary file in the same
   folder, then renamed, so that a reader never sees a partial file.
   HVAPI_OK or HVAPI_ERR_IO (reported). */
int replace_file(const std::string& path, const std::string& content);

/* A fault file: HVAPI_OK with *code 0 when it does not exist, HVAPI_OK with
   its code, or HVAPI_ERR_BADFILE / HVAPI_ERR_IO (reported). */
int read_code_file(const std::string& path, int* code);

/* A one-shot fault file: the first caller renames it away (atomic, so one
   caller alone takes it), reads and removes it. *taken false when there
   was none. */
int take_code_file(const std::string& path, int* code, bool* taken);

/* Decimal integer that fits an int, with an optional sign, nothing else. */
bool parse_int(const std::string& text, int* value);

/* A text in double quotes, with \\, \", \n, \r, \t and \xHH for the other
   control bytes; a null pointer gives (null) without quotes. */
std::string quote(const char* text);

/* Milliseconds since the epoch on the wall clock; 0 when it cannot be read. */
long long now_ms();

/* Seconds since the epoch with milliseconds: "1714567890.123". */
std::string time_stamp();

/* Appends line (with its newline) to path with one write(2) in append mode,
   so that lines of several processes never mix. HVAPI_OK or HVAPI_ERR_IO
   (reported). */
int append_line(const std::string& path, const std::string& line);

/* One line "<who>: <message>" on standard error, written at once. */
void report(const char* who, const std::string& message);

} // namespace hvsim

#endif
