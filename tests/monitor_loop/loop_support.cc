/*
 * Lets the probe loop tests observe forked probe children and stand in for the cluster framework.
 * Each monitor maps a shared record before the loop forks, so requests noted by a child can be
 * read in the test process. The framework part works through files under one state directory: it
 * writes properties, faults and exit statuses there and reads the event and command logs back. The
 * other helpers build action-file text, list child processes and run a body that is short of
 * descriptors.
 */
#include "loop_support.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "temp_dir.h"

namespace {

const int max_probes = 256;

} // namespace

// Lives in a shared anonymous mapping, so it holds fixed arrays instead of strings: heap memory
// allocated after a fork would be visible to one process only.
struct loop_monitor::shared_record {
    std::atomic<int> count;
    served_probe probes[max_probes];
    std::atomic<int> connects;
    int append_at;
    char append_path[1024];
    char append_text[1024];
};

static_assert(std::atomic<int>::is_always_lock_free, "the counters are shared between processes");

loop_monitor::loop_monitor(dbms_resource* resource) : scripted_monitor(resource), record(nullptr)
{
    void* memory = mmap(nullptr, sizeof(shared_record), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        abort();
    record = new (memory) shared_record();
    record->count = 0;
    record->connects = 0;
    record->append_at = 0;
}

loop_monitor::~loop_monitor()
{
    // May run in a probe child's quit handler: a system call only.
    (void)munmap(record, sizeof(shared_record));
    record = nullptr;
}

std::vector<served_probe> loop_monitor::probes() const
{
    std::vector<served_probe> out;
    // count runs on past the array, so both bounds are needed: after 300 requests, slots 0 to 255
    // are filled and 256 records are returned.
    const int count = record->count.load();
    for (int i = 0; i < count && i < max_probes; ++i)
        out.push_back(record->probes[i]);
    return out;
}

std::vector<int> loop_monitor::probe_states() const
{
    std::vector<int> out;
    for (const served_probe& p : probes())
        out.push_back(p.state);
    return out;
}

// Aborts unless both strings fit with their terminating zero, so at most 1023 characters each. n =
// 0 turns the append off, since connects are numbered from 1.
void loop_monitor::append_at_connect(int n, const std::string& path, const std::string& text)
{
    if (path.size() >= sizeof record->append_path || text.size() >= sizeof record->append_text)
        abort();
    strcpy(record->append_path, path.c_str());
    strcpy(record->append_text, text.c_str());
    record->append_at = n;
}

void loop_monitor::note(int state)
{
    const int slot = record->count.fetch_add(1);
    if (slot < max_probes)
        record->probes[slot] = {state, monotonic_ms(), getpid()};
}

long loop_monitor::connect()
{
    note(CONNECT);
    // The counter is shared, so a replacement child continues the numbering: if the first child
    // died at connect 1, the next child's first connect is 2.
    const int n = record->connects.fetch_add(1) + 1;
    if (n == record->append_at) {
        // Without O_CREAT a missing file stays missing and the connect goes on. The append
        // precedes the scripted step, so the text is written even if that step fails or ends the
        // child.
        const int fd = open(record->append_path, O_WRONLY | O_APPEND);
        if (fd >= 0) {
            const size_t len = strlen(record->append_text);
            if (write(fd, record->append_text, len) != static_cast<ssize_t>(len))
                abort();
            close(fd);
        }
    }
    return scripted_monitor::connect();
}

long loop_monitor::disconnect()
{
    note(DISCONNECT);
    return scripted_monitor::disconnect();
}

long loop_monitor::read_statistics()
{
    note(ONLINE);
    return scripted_monitor::read_statistics();
}

framework::framework()
{
    const std::string groups = state.path() + "/groups";
    const std::string group = groups + "/grp";
    if (mkdir(groups.c_str(), 0755) != 0 || mkdir(group.c_str(), 0755) != 0)
        abort();
    write_properties();
}

void framework::set_standard(const std::string& name, int value)
{
    for (auto& p : standard) {
        if (p.first == name) {
            p.second = value;
            write_properties();
            return;
        }
    }
    standard.emplace_back(name, value);
    write_properties();
}

void framework::remove_standard(const std::string& name)
{
    for (auto it = standard.begin(); it != standard.end(); ++it) {
        if (it->first == name) {
            standard.erase(it);
            break;
        }
    }
    write_properties();
}

// Rewrites the whole file from standard, then renames it over the old one, so a reader finds
// either the previous complete set or the new one.
void framework::write_properties()
{
    std::string text = "# written by the probe loop tests\n";
    for (const auto& p : standard)
        text += "standard " + p.first + " integer " + std::to_string(p.second) + "\n";
    const std::string file = state.path() + "/groups/grp/res";
    const std::string temp = file + ".new";
    write_file(temp, text);
    if (rename(temp.c_str(), file.c_str()) != 0)
        abort();
}

void framework::inject_control(int code)
{
    const std::string faults = state.path() + "/faults";
    mkdir(faults.c_str(), 0755);
    write_file(faults + "/control", std::to_string(code) + "\n");
}

void framework::vigilctl_exit(int status)
{
    write_file(state.path() + "/vigilctl.status", std::to_string(status) + "\n");
}

namespace {

/* The text between key and the next " " + next_key (or the line's end). */
std::string field(const std::string& line, const std::string& key, const std::string& next_key)
{
    // For the line x setstatus status=4 message="up" rc=0 and the key status, the match is at 11,
    // begin is 11 + 6 + 2 = 19 and end is 20, which gives 4.
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return "?";
    const size_t begin = at + key.size() + 2;
    // The last occurrence counts, so a message that itself contains " rc=" is not cut short there.
    const size_t end = next_key.empty() ? std::string::npos : line.rfind(" " + next_key + "=");
    if (end == std::string::npos || end < begin)
        return line.substr(begin);
    return line.substr(begin, end - begin);
}

std::string unquoted(const std::string& text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

} // namespace

std::vector<std::string> framework::events() const
{
    std::vector<std::string> out;
    for (const std::string& line : lines_of(read_file(state.path() + "/events.log"))) {
        if (line.find(" setstatus ") != std::string::npos)
            out.push_back("status " + field(line, "status", "message") + " " +
                          field(line, "message", "rc"));
        else if (line.find(" control ") != std::string::npos)
            out.push_back("control " + unquoted(field(line, "tag", "group")));
        else
            out.push_back("unknown event: " + line);
    }
    return out;
}

std::vector<std::string> framework::vigilctl_calls() const
{
    return lines_of(read_file(state.path() + "/vigilctl.log"));
}

// new_state precedes state in the arguments but follows it in the text: a fifth argument DI gives
// NEW_STATE = DI and leaves CONNECTION_STATE = *.
std::string entry(const std::string& type, const std::string& error, const std::string& action,
                  const std::string& message, const std::string& new_state, const std::string& state)
{
    return "{\n  ERROR_TYPE = " + type + ";\n  ERROR = \"" + error + "\";\n  CONNECTION_STATE = " +
           state + ";\n  ACTION = " + action + ";\n  NEW_STATE = " + new_state +
           ";\n  MESSAGE = \"" + message + "\";\n}\n";
}

std::vector<std::pair<pid_t, char>> children_of_test()
{
    std::vector<std::pair<pid_t, char>> found;
    for (pid_t pid : children_of(getpid())) {
        char state = 0;
        long parent = 0;
        if (read_process_stat(pid, &state, &parent))
            found.emplace_back(pid, state);
    }
    return found;
}

// The body runs in a forked copy, so its changes to ordinary memory are lost to the caller; the
// returned int, files and shared mappings carry results back.
int without_free_descriptors(const std::function<int()>& body)
{
    int report[2];
    if (pipe(report) != 0)
        return -1000;
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        // open returns the lowest free number, and a soft limit of that number rules out a new
        // one. With 0 to 2 in use and the pipe on 3 and 4, closing 3 makes lowest 3: descriptor 4
        // still works for the report, but a new one would have to be below 3.
        const int lowest = open("/dev/null", O_RDONLY);
        if (lowest >= 0)
            close(lowest);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowest);
        if (lowest < 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(1);
        const int result = body();
        if (write(report[1], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
            _exit(1);
        _exit(0);
    }
    // With the parent's write end closed, read returns 0 when the child ends without reporting;
    // otherwise it would wait forever.
    close(report[1]);
    int result = -1000;
    if (pid < 0 || read(report[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
        result = -1000;
    close(report[0]);
    if (pid > 0) {
        EXPECT_TRUE(wait_until_gone(pid));
    }
    return result;
}
