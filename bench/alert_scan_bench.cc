/* The alert-log scan of one probe cycle.

   First, on 100 MB of generated alert-log text with a few percent matching
   lines, for 1, 10, 30 and 100 patterns (literals, bracket-led ones and
   ones with ".*"): reading the file and action_table::match_log with the
   compiled pattern database, against LC_ALL=C grep -E -c -f with the same
   patterns on the same file (its count written to a file), and against one
   read + memchr pass over the file. Min and median of 5 runs each, printed
   as ratios to grep and to the memchr pass.

   Then Google Benchmark, on bursts of text that no pattern of the example
   default action file matches:
   BM_match_log        matching with the pattern database, per burst size
   BM_match_log_each   matching each pattern with regex() on its own, as
                       before the database
   BM_scan_and_match   reading the appended burst from the log, then matching */

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "action_table.h"
#include "bench_support.h"
#include "log_file.h"
#include "log_pattern_database.h"
#include "regcmp.h"
#include "release_entries.h"

namespace {

/* The example default action file, loaded once. */
action_table& example_table()
{
    static action_table* table = [] {
        action_table* t = new action_table();
        if (t->load_file(RDBMON_EXAMPLE_ACTION_FILE, FALSE) != 0 || t->log_entries.empty()) {
            fprintf(stderr, "cannot load %s\n", RDBMON_EXAMPLE_ACTION_FILE);
            abort();
        }
        t->compile_log_patterns();
        return t;
    }();
    return *table;
}

/* The same entries without the database: regex() for each pattern. */
action_table& example_table_each()
{
    static action_table* table = [] {
        action_table* t = new action_table();
        t->log_entries = example_table().log_entries;
        return t;
    }();
    return *table;
}

/* Alert-log text of about size bytes that no SCAN_LOG pattern matches. */
std::string alert_text(size_t size)
{
    static const char* const lines[] = {
        "Thu Dec 19 04:38:%02d 2026\n",
        "Thread 1 advanced to log sequence %d (LGWR switch)\n",
        "  Current log# 2 seq# %d mem# 0: /u01/oradata/ORCL/redo02.log\n",
        "Archived Log entry %d added for thread 1 sequence %d ID 0x5f3a1c2d dest 1:\n",
        "Completed checkpoint up to RBA [0x4d2.2.10], SCN: %d\n",
        "ORA-01013: user requested cancel of current operation (session %d)\n",
        "Errors in file /u01/app/diag/rdbms/orcl/ORCL/trace/ORCL_ora_%d.trc:\n",
        "Starting background process CJQ0, pid %d\n",
    };
    std::string text;
    char line[256];
    for (int i = 0; text.size() < size; i++) {
        snprintf(line, sizeof line, lines[i % 8], i % 60 + 1000 * i, i);
        text += line;
    }
    text.resize(size);
    return text;
}

bench_folder& scratch()
{
    static bench_folder folder("rdbmon-scan");
    return folder;
}

void append(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            perror("write");
            abort();
        }
        done += static_cast<size_t>(n);
    }
}

void BM_match_log(benchmark::State& state)
{
    action_table& table = example_table();
    std::string text = alert_text(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(table.match_log(text.c_str(), ONLINE));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["patterns"] = static_cast<double>(table.log_entries.size());
}
BENCHMARK(BM_match_log)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_match_log_each(benchmark::State& state)
{
    action_table& table = example_table_each();
    std::string text = alert_text(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(table.match_log(text.c_str(), ONLINE));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_match_log_each)->Arg(4 << 10)->Arg(1 << 20);

void BM_scan_and_match(benchmark::State& state)
{
    action_table& table = example_table();
    std::string text = alert_text(static_cast<size_t>(state.range(0)));
    std::string path = scratch().write("alert_scan.log", "");
    log_file reader(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || reader.fd < 0)
        abort();
    for (auto _ : state) {
        state.PauseTiming();
        if (ftruncate(fd, 0) != 0 || lseek(reader.fd, 0, SEEK_SET) != 0)
            abort();
        append(fd, text);
        state.ResumeTiming();
        const char* burst = reader.scan();
        if (burst == nullptr || reader.length != text.size())
            abort();
        benchmark::DoNotOptimize(table.match_log(burst, ONLINE));
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_scan_and_match)->Arg(64 << 10)->Arg(1 << 20);

/* ---- 100 MB against grep -E and a memchr pass ---- */

const size_t big_size = 100u << 20;
const int runs = 5;

/* Patterns of our syntax that mean the same in ERE (no "?", "|", "{", "(",
   "$n" or backslash), so grep gets them unchanged. The first of each kind
   match lines of the text; the others never do, but their prefixes occur. */
std::vector<std::string> pattern_set(int count)
{
    static const char* const matching[] = {
        "ORA-00600", "[Ss]hutting down instance.*abort", "ORA-00474.*SMON",
        "ORA-07445", "[Ee]rrors in file .*_dbw0_[0-9]*\\.trc", "Checkpoint not complete.*",
    };
    std::vector<std::string> out;
    for (int i = 0; static_cast<int>(out.size()) < count; i++) {
        if (i < 6) {
            out.push_back(matching[i]);
            continue;
        }
        char p[128];
        switch (i % 3) {
        case 0:
            snprintf(p, sizeof p, "ORA-3%04d", i);
            break;
        case 1:
            snprintf(p, sizeof p, "[Tt]hread %d advanced to log", 2 + i);
            break;
        default:
            snprintf(p, sizeof p, "Archived Log entry.*dest %d:", 10 + i);
            break;
        }
        out.push_back(p);
    }
    return out;
}

/* About size bytes of alert-log text; one line in 25 matches a pattern. */
std::string big_text(size_t size)
{
    static const char* const hits[] = {
        "ORA-00600: internal error code, arguments: [kcbz_%d]\n",
        "Shutting down instance (abort) %d\n",
        "ORA-00474: SMON process terminated with error %d\n",
        "ORA-07445: exception encountered: core dump [%d]\n",
    };
    std::string text = alert_text(size);
    std::string out;
    out.reserve(size + 4096);
    size_t start = 0;
    char line[128];
    for (int n = 0; start < text.size(); n++) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        out.append(text, start, end - start);
        start = end;
        if (n % 24 == 0) {
            snprintf(line, sizeof line, hits[(n / 24) % 4], n);
            out += line;
        }
    }
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* Reads the whole file into buffer (NUL-terminated), as the log reader does. */
void read_whole(const std::string& path, std::vector<char>& buffer)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        abort();
    size_t length = 0;
    for (;;) {
        ssize_t n = read(fd, buffer.data() + length, buffer.size() - 1 - length);
        if (n < 0)
            abort();
        if (n == 0)
            break;
        length += static_cast<size_t>(n);
    }
    buffer[length] = '\0';
    close(fd);
}

/* One read + memchr pass: the newlines of the file, 1 MiB at a time. */
size_t memchr_pass(const std::string& path, std::vector<char>& chunk)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        abort();
    size_t lines = 0;
    ssize_t n;
    while ((n = read(fd, chunk.data(), chunk.size())) > 0) {
        const char* p = chunk.data();
        const char* end = p + n;
        while ((p = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr) {
            lines++;
            p++;
        }
    }
    close(fd);
    return lines;
}

struct timing {
    double min;
    double median;
};

timing summary(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return {t.front(), t[t.size() / 2]};
}

void compare_with_grep()
{
    bench_folder& folder = scratch();
    const std::string text = big_text(big_size);
    const std::string path = folder.write("big.log", text);
    std::vector<char> buffer(text.size() + 1);
    std::vector<char> chunk(1 << 20);
    printf("== 100 MB alert-log text (%zu bytes), %d runs each, min / median in seconds\n", text.size(), runs);
    printf("%9s %8s %7s %7s %7s %7s %7s %7s %9s %9s %9s %9s\n", "patterns", "compile", "ours", "ours", "grep",
           "grep", "memchr", "memchr", "ours/grep", "ours/grep", "ours/mem", "ours/mem");
    printf("%9s %8s %7s %7s %7s %7s %7s %7s %9s %9s %9s %9s\n", "", "", "min", "med", "min", "med", "min", "med",
           "min", "med", "min", "med");
    for (int count : {1, 10, 30, 100}) {
        const std::vector<std::string> patterns = pattern_set(count);
        std::string list;
        for (const std::string& p : patterns)
            list += p + "\n";
        const std::string pattern_file = folder.write("patterns." + std::to_string(count), list);
        const std::string count_file = folder.path() + "/count";

        action_table* table = new action_table();
        for (const std::string& p : patterns) {
            char* compiled = regcmp(p.c_str());
            if (compiled == nullptr)
                abort();
            table->log_entries.push_back(
                new action_entry(LOG_SCAN_ERROR, FALSE, NONE, DONT_CARE, DONT_CARE, compiled, p.c_str(), "", ""));
        }
        auto start = std::chrono::steady_clock::now();
        table->compile_log_patterns();
        const double compile = seconds_since(start);

        std::vector<double> ours, grep, mem;
        int matched = 0;
        for (int r = 0; r < runs; r++) {
            start = std::chrono::steady_clock::now();
            memchr_pass(path, chunk);
            mem.push_back(seconds_since(start));

            start = std::chrono::steady_clock::now();
            read_whole(path, buffer);
            matched = table->match_log(buffer.data(), ONLINE);
            ours.push_back(seconds_since(start));

            start = std::chrono::steady_clock::now();
            const std::string command = "LC_ALL=C grep -E -c -f " + pattern_file + " " + path + " >" + count_file;
            if (system(command.c_str()) != 0)
                abort();
            grep.push_back(seconds_since(start));
        }
        const timing o = summary(ours), g = summary(grep), m = summary(mem);
        printf("%9d %8.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %9.2f %9.2f %9.2f %9.2f\n", count, compile, o.min,
               o.median, g.min, g.median, m.min, m.median, o.min / g.min, o.median / g.median, o.min / m.min,
               o.median / m.median);
        if (matched == 0)
            abort();
        release_entries(*table);
        delete table->log_patterns;
        delete table;
    }
    printf("\n");
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    compare_with_grep();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
