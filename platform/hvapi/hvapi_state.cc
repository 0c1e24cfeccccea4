/*
 * Reads, checks and rewrites the files of the state folder, and supplies the parsing, quoting,
 * time and reporting helpers around them. A property file goes through read_whole_file,
 * split_lines and parse_line, and read_properties returns both the raw lines and the parsed
 * properties, so that a caller can change one line and hand the result to replace_file. Logs grow
 * through append_line instead, and code files are either read in place or taken away by a rename.
 * The folder is the shared state; nothing is cached here, and I/O errors are reported where they
 * happen and returned as a code.
 */
#include "hvapi_state.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "hvapi.h"

namespace hvsim {

namespace {

// write may accept part of the data, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated. On false, errno still belongs to the failed write, which
// system_error relies on.
bool write_all(int fd, const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Reads errno, so call it before anything else that can change errno, such as close.
std::string system_error(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + strerror(errno);
}

} // namespace

bool is_folder(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int state_dir(std::string* dir)
{
    const char* value = getenv("HVAPI_STATE_DIR");
    // *dir is left untouched on failure.
    if (value == nullptr || *value == '\0' || !is_folder(value))
        return HVAPI_ERR_UNREACHABLE;
    *dir = value;
    return HVAPI_OK;
}

bool valid_name(const char* name)
{
    return name != nullptr && *name != '\0' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
           strchr(name, '/') == nullptr;
}

std::string group_folder(const std::string& dir, const std::string& group)
{
    return dir + "/groups/" + group;
}

std::string resource_file(const std::string& dir, const std::string& group, const std::string& resource)
{
    return group_folder(dir, group) + "/" + resource;
}

std::string fault_file(const std::string& dir, const std::string& fault)
{
    return dir + "/faults/" + fault;
}

std::string property_fault_file(const std::string& dir, const std::string& name)
{
    return dir + "/faults/get/" + name;
}

std::string events_file(const std::string& dir)
{
    return dir + "/events.log";
}

int find_resource(const std::string& dir, const char* resource, const char* group)
{
    // Both names are checked before a path is built from them. A null pointer ends here too,
    // before it could reach a std::string.
    if (!valid_name(resource) || !valid_name(group))
        return HVAPI_ERR_INVAL;
    // The group is looked at first, so that a missing group is told apart from a missing resource
    // in an existing group.
    if (!is_folder(group_folder(dir, group)))
        return HVAPI_ERR_NORG;
    struct stat st;
    // A folder or other non-regular file at this path counts as no resource, and so does a stat
    // failure of whatever cause.
    if (stat(resource_file(dir, group, resource).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return HVAPI_ERR_NORS;
    return HVAPI_OK;
}

int read_whole_file(const std::string& path, std::string* content, bool* exists)
{
    content->clear();
    *exists = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an ordinary answer for the callers, so it leaves *exists false and
        // reports nothing.
        if (errno == ENOENT)
            return HVAPI_OK;
        report("hvapi", system_error("cannot open", path));
        return HVAPI_ERR_IO;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The message is built before close, which could overwrite errno.
            report("hvapi", system_error("cannot read", path));
            close(fd);
            return HVAPI_ERR_IO;
        }
        if (n == 0)
            break;
        // Appending by length keeps NUL bytes in the content; parse_line is what refuses them in
        // property files.
        content->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    *exists = true;
    return HVAPI_OK;
}

std::vector<std::string> split_lines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline ends the last line and adds no empty one: "a\nb\n" and "a\nb" both give two
    // lines. Empty lines in between are kept, so indexes match the lines of the file, and empty
    // content gives none.
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool parse_int(const std::string& text, int* value)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    if (i == text.size())
        return false;
    // strtoll would skip leading blanks and stop at the first foreign character, so " 5" and "5x"
    // have to be refused here. A lone sign was refused above.
    for (size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9')
            return false;
    errno = 0;
    char* end = nullptr;
    const long long number = strtoll(text.c_str(), &end, 10);
    // ERANGE catches what does not fit a long long, the two comparisons what does not fit an int:
    // 2147483648 is converted without error and refused here. *value is not changed on failure.
    if (errno == ERANGE || number < -2147483647LL - 1 || number > 2147483647LL)
        return false;
    *value = static_cast<int>(number);
    return true;
}

// *out is filled step by step, so on false, or when *is_property is false, its fields must not be
// used.
bool parse_line(const std::string& line, property* out, bool* is_property, std::string* problem)
{
    *is_property = false;
    if (line.find('\0') != std::string::npos) {
        *problem = "contains a NUL byte";
        return false;
    }
    // The leading blanks are skipped for this test alone. A comment may be indented, but a
    // property line may not: its kind is read from position 0, where a leading blank gives an
    // empty, unknown kind.
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#')
        return true;

    // kind, name and type are separated by single blanks; the value is the
    // rest of the line.
    std::string fields[3];
    size_t pos = 0;
    for (int f = 0; f < 3; ++f) {
        // For "extension Name string a b" the blanks are found at 9, 14 and 21, so pos ends at 22
        // and the value is "a b" with its inner blank.
        const size_t blank = line.find(' ', pos);
        fields[f] = line.substr(pos, blank == std::string::npos ? std::string::npos : blank - pos);
        // The kind is judged before the missing blank is, so a line of one unknown word is
        // reported as an unknown kind and not as lacking a name.
        if (f == 0) {
            if (fields[0] == "extension")
                out->standard = false;
            else if (fields[0] == "standard")
                out->standard = true;
            else {
                *problem = "unknown kind (expected \"extension\" or \"standard\")";
                return false;
            }
        }
        if (blank == std::string::npos) {
            // f is the last field found, so the message names the one after it: "extension Name"
            // stops at f 1 and gives "missing type".
            static const char* const missing[] = {
                "missing property name", "missing type",
                "missing value (an empty string is written as one blank after \"string\")"};
            *problem = missing[f];
            return false;
        }
        pos = blank + 1;
    }
    // pos may equal the length of the line, when it ends in the blank after the type. substr then
    // gives an empty value, which a string may have.
    const std::string value = line.substr(pos);

    // Two blanks in a row after the kind make an empty name.
    if (fields[1].empty() || fields[1].find('\t') != std::string::npos) {
        *problem = "empty or invalid property name";
        return false;
    }
    out->name = fields[1];
    // Both value members are reset, so the one that the type does not use has a known content.
    out->text.clear();
    out->number = 0;
    if (fields[2] == "string") {
        out->type = HVAPI_PROP_STRING;
        out->text = value;
    } else if (fields[2] == "integer") {
        out->type = HVAPI_PROP_INT;
        if (!parse_int(value, &out->number)) {
            *problem = "integer value of " + out->name + " is not a decimal number that fits an int";
            return false;
        }
    } else if (fields[2] == "boolean") {
        out->type = HVAPI_PROP_BOOLEAN;
        if (value == "TRUE")
            out->number = TRUE;
        else if (value == "FALSE")
            out->number = FALSE;
        else {
            *problem = "boolean value of " + out->name + " is neither TRUE nor FALSE";
            return false;
        }
    } else {
        *problem = "unknown type of " + out->name + " (expected \"string\", \"integer\" or \"boolean\")";
        return false;
    }
    // Standard properties are integers only, which is why the set command of hvsim supplies that
    // type itself.
    if (out->standard && out->type != HVAPI_PROP_INT) {
        *problem = "standard property " + out->name + " is not an integer";
        return false;
    }
    *is_property = true;
    return true;
}

int read_properties(const std::string& path, std::vector<std::string>* lines, std::vector<property>* properties)
{
    std::string content;
    bool exists = false;
    const int rc = read_whole_file(path, &content, &exists);
    if (rc != HVAPI_OK)
        return rc;
    // The file can vanish after find_resource has seen it. An existing but empty file is
    // different: it gives HVAPI_OK and no properties.
    if (!exists)
        return HVAPI_ERR_NORS;
    *lines = split_lines(content);
    properties->clear();
    for (size_t i = 0; i < lines->size(); ++i) {
        property p;
        bool is_property = false;
        std::string problem;
        if (!parse_line((*lines)[i], &p, &is_property, &problem)) {
            report("hvapi", path + ": line " + std::to_string(i + 1) + ": " + problem);
            return HVAPI_ERR_BADFILE;
        }
        if (!is_property)
            continue;
        // Kind and name together form the key, so one standard and one extension property may
        // share a name. The message counts lines from 1, while p.line counts from 0.
        if (find_property(*properties, p.standard, p.name) != nullptr) {
            report("hvapi", path + ": line " + std::to_string(i + 1) + ": " +
                                (p.standard ? "standard" : "extension") + " property " + p.name +
                                " is defined twice");
            return HVAPI_ERR_BADFILE;
        }
        p.line = i;
        properties->push_back(p);
    }
    return HVAPI_OK;
}

// The pointer refers into the vector passed in and is valid only until that vector is changed or
// destroyed.
const property* find_property(const std::vector<property>& properties, bool standard, const std::string& name)
{
    for (const property& p : properties)
        if (p.standard == standard && p.name == name)
            return &p;
    return nullptr;
}

int replace_file(const std::string& path, const std::string& content)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // The temporary file must be in the folder of the target, because rename cannot move a file
    // across file systems.
    std::string temporary = folder + "/.hvsim-XXXXXX";
    // mkstemp writes the chosen name over the X characters, so temporary holds the real name from
    // here on.
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        report("hvapi", system_error("cannot create a file in", folder));
        return HVAPI_ERR_IO;
    }
    // mkstemp creates the file readable by its owner alone; fchmod opens it to other readers
    // before it gets its final name.
    bool ok = fchmod(fd, 0644) == 0 && write_all(fd, content.data(), content.size());
    if (!ok)
        report("hvapi", system_error("cannot write", temporary));
    // close runs even after a failed write, so that the descriptor is not leaked, but its own
    // error is reported only when it is the first one.
    if (close(fd) != 0 && ok) {
        report("hvapi", system_error("cannot close", temporary));
        ok = false;
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        report("hvapi", system_error("cannot rename to", path));
        ok = false;
    }
    // On failure path keeps its old content, and the temporary file is removed.
    if (!ok) {
        unlink(temporary.c_str());
        return HVAPI_ERR_IO;
    }
    return HVAPI_OK;
}

namespace {

int parse_code_file(const std::string& path, const std::string& content, int* code)
{
    // One final newline is allowed, no more: "5\n" gives 5, "5\n\n" is an error.
    std::string text = content;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!parse_int(text, code)) {
        report("hvapi", path + ": not a decimal code");
        return HVAPI_ERR_BADFILE;
    }
    return HVAPI_OK;
}

} // namespace

int read_code_file(const std::string& path, int* code)
{
    *code = 0;
    std::string content;
    bool exists = false;
    const int rc = read_whole_file(path, &content, &exists);
    if (rc != HVAPI_OK || !exists)
        return rc;
    return parse_code_file(path, content, code);
}

int take_code_file(const std::string& path, int* code, bool* taken)
{
    *code = 0;
    *taken = false;
    // rename succeeds for one caller; a later one gets ENOENT and leaves with *taken false. The
    // process id keeps the names used by different processes apart.
    const std::string mine = path + ".taken." + std::to_string(getpid());
    if (rename(path.c_str(), mine.c_str()) != 0) {
        if (errno == ENOENT)
            return HVAPI_OK;
        report("hvapi", system_error("cannot take", path));
        return HVAPI_ERR_IO;
    }
    *taken = true;
    // *taken is already true here, so it can come back true together with an error. The fault is
    // used up even if its content turns out to be bad.
    std::string content;
    bool exists = false;
    int rc = read_whole_file(mine, &content, &exists);
    // The file is removed even when reading it failed, and the read error then stays the result.
    if (unlink(mine.c_str()) != 0 && rc == HVAPI_OK) {
        report("hvapi", system_error("cannot remove", mine));
        rc = HVAPI_ERR_IO;
    }
    if (rc != HVAPI_OK)
        return rc;
    if (!exists) {
        report("hvapi", mine + ": removed while it was read");
        return HVAPI_ERR_IO;
    }
    // The message names the original path, as the renamed file no longer exists.
    return parse_code_file(path, content, code);
}

std::string quote(const char* text)
{
    if (text == nullptr)
        return "(null)";
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        // With a signed char, bytes from 0x80 up would be negative and pass the test for control
        // bytes below. Unsigned, they are copied as they are, which leaves UTF-8 text intact.
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                // Four characters such as \x1f and the closing NUL.
                char hex[5];
                snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

long long now_ms()
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 0;
    // 1714567890 s and 123456789 ns give 1714567890123; the rest below a millisecond is cut off.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string time_stamp()
{
    const long long ms = now_ms();
    char text[32];
    // The padding to three digits matters: 7 ms must become ".007", since parse_time in
    // hvapi_acts.cc refuses a shorter fraction.
    snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    return text;
}

int append_line(const std::string& path, const std::string& line)
{
    const std::string whole = line + "\n";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        report("hvapi", system_error("cannot open", path));
        return HVAPI_ERR_IO;
    }
    ssize_t n;
    // The write is repeated only when a signal interrupted it before anything was written. A short
    // write is not continued, because a line of another process could already stand behind the
    // first part; it is an error instead.
    do
        n = write(fd, whole.data(), whole.size());
    while (n < 0 && errno == EINTR);
    int rc = HVAPI_OK;
    if (n < 0) {
        report("hvapi", system_error("cannot append to", path));
        rc = HVAPI_ERR_IO;
    } else if (static_cast<size_t>(n) != whole.size()) {
        // A short write sets no errno, so the message is built without system_error.
        report("hvapi", "short write to " + path);
        rc = HVAPI_ERR_IO;
    }
    if (close(fd) != 0 && rc == HVAPI_OK) {
        report("hvapi", system_error("cannot close", path));
        rc = HVAPI_ERR_IO;
    }
    return rc;
}

void report(const char* who, const std::string& message)
{
    const std::string line = std::string(who) + ": " + message + "\n";
    // The result is ignored, as a failure to write to standard error has nowhere else to be
    // reported.
    write_all(2, line.data(), line.size());
}

} // namespace hvsim
