/* The alert-log scan of one probe cycle: a burst of new alert-log text read
   with log_file::scan and matched with action_table::match_log against the
   SCAN_LOG entries of the example default action file, as the probe loop
   does. The text holds no match, so that every pattern looks at all of it,
   which is the usual case and the slowest one.

   BM_match_log        matching alone, per burst size
   BM_scan_and_match   reading the appended burst from the log, then matching
   BM_grep_E           GNU grep -E -c with the same patterns on the same text,
                       a whole process per iteration
   BM_scan_vs_grep     times our scan and grep in every iteration of a 4 MiB
                       burst and reports the counters vs_grep (our time over
                       grep's) and vs_grep_scan (over grep's time less that of
                       a grep run on an empty file, its start-up) */

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "action_table.h"
#include "bench_support.h"
#include "log_file.h"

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

/* Seconds of one run of grep -E -c with the example file's patterns on file. */
double grep_seconds(const std::string& file)
{
    std::vector<std::string> args = {"grep", "-E", "-c"};
    for (const action_entry* e : example_table().log_entries) {
        args.push_back("-e");
        args.push_back(e->error_string);
    }
    args.push_back(file);
    /* grep -c exits 1 when no line matched, which is what the text is for. */
    return run_seconds(args, 1);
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

void BM_grep_E(benchmark::State& state)
{
    std::string file = scratch().write("grep_" + std::to_string(state.range(0)) + ".log",
                                       alert_text(static_cast<size_t>(state.range(0))));
    for (auto _ : state)
        state.SetIterationTime(grep_seconds(file));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_grep_E)->Arg(1 << 20)->Arg(4 << 20)->UseManualTime();

void BM_scan_vs_grep(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    action_table& table = example_table();
    std::string text = alert_text(4 << 20);
    std::string file = scratch().write("grep_ratio.log", text);
    std::string empty = scratch().write("grep_empty.log", "");
    double ours = 0, grep_total = 0, grep_start = 0;
    for (auto _ : state) {
        clock::time_point start = clock::now();
        benchmark::DoNotOptimize(table.match_log(text.c_str(), ONLINE));
        double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        ours += elapsed;
        grep_total += grep_seconds(file);
        grep_start += grep_seconds(empty);
        state.SetIterationTime(elapsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    if (grep_total > 0)
        state.counters["vs_grep"] = ours / grep_total;
    if (grep_total > grep_start)
        state.counters["vs_grep_scan"] = ours / (grep_total - grep_start);
}
BENCHMARK(BM_scan_vs_grep)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
