/* The action file checker's work on a 1024-entry action file (error entries
   of every type and SCAN_LOG patterns), against reading the file once.

   BM_count_lines      one read+memchr pass over the file (what wc -l does)
   BM_checker_load     action_table::load_file, what rdbmon_actcheck -f runs;
                       counter vs_count_lines: its time over that pass,
                       measured in the same iterations
   BM_checker_process  the whole rdbmon_actcheck -f program per iteration;
                       counter vs_cat: its time over cat of the same file */

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "action_table.h"
#include "bench_support.h"
#include "release_entries.h"

namespace {

std::string action_text()
{
    static const char* const actions[] = {"RESTART", "NONE", "SWITCH", "STOP", "EXEC"};
    static const char* const states[] = {"*", "CO", "ON", "DI"};
    std::string text;
    char entry[512];
    for (int i = 0; i < 1024; i++) {
        const char* action = actions[i % 5];
        const char* state = states[i % 4];
        switch (i % 8) {
        case 6:
            snprintf(entry, sizeof entry,
                     "{\n    ERROR_TYPE = SCAN_LOG;\n    ERROR = \"ORA-%05d[0-9]*: .*terminated\";\n"
                     "    CONNECTION_STATE = %s;\n    ACTION = %s;\n"
                     "    MESSAGE = \"alert log message %d\";\n}\n",
                     i, state, action, i);
            break;
        case 7:
            snprintf(entry, sizeof entry,
                     "{ error_type = %s; error = %d; connection_state = %s; action = %s; new_state = CO;\n"
                     "  message = \"%s %d\" }\n",
                     i % 16 == 7 ? "TIMEOUT" : "INTERNAL_ERROR", i % 16 == 7 ? i % 5 + 1 : 101 + i % 2, state,
                     action, "probe problem", i);
            break;
        default:
            snprintf(entry, sizeof entry,
                     "# database error %d\n{\n    ERROR_TYPE = DBMS_ERROR;\n    ERROR = %d;\n"
                     "    CONNECTION_STATE = %s;\n    ACTION = %s;\n    NEW_STATE = CO;\n"
                     "    MESSAGE = \"Database error %d: %s\";\n}\n",
                     i, 1000 + i, state, action, 1000 + i, action);
            break;
        }
        text += entry;
    }
    return text;
}

const std::string& generated_file()
{
    static bench_folder folder("rdbmon-check");
    static const std::string path = folder.write("actions", action_text());
    return path;
}

/* Loads the file as the checker does, and releases the entries again (a
   real table keeps them for the life of the process). */
size_t load_and_release(const char* path)
{
    action_table table;
    if (table.load_file(path, FALSE) != 0)
        abort();
    size_t entries = table.error_entries.size() + table.log_entries.size();
    if (entries != 1024)
        abort();
    release_entries(table);
    return entries;
}

void BM_count_lines(benchmark::State& state)
{
    const char* path = generated_file().c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(count_lines(path));
}
BENCHMARK(BM_count_lines);

void BM_checker_load(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    const char* path = generated_file().c_str();
    double load_seconds = 0, read_seconds = 0;
    for (auto _ : state) {
        clock::time_point start = clock::now();
        benchmark::DoNotOptimize(load_and_release(path));
        clock::time_point loaded = clock::now();
        benchmark::DoNotOptimize(count_lines(path));
        clock::time_point read = clock::now();
        double elapsed = std::chrono::duration<double>(loaded - start).count();
        load_seconds += elapsed;
        read_seconds += std::chrono::duration<double>(read - loaded).count();
        state.SetIterationTime(elapsed);
    }
    if (read_seconds > 0)
        state.counters["vs_count_lines"] = load_seconds / read_seconds;
}
BENCHMARK(BM_checker_load)->UseManualTime();

#ifdef RDBMON_ACTCHECK_PATH
void BM_checker_process(benchmark::State& state)
{
    const std::string path = generated_file();
    double checker = 0, cat = 0;
    for (auto _ : state) {
        double elapsed = run_seconds({RDBMON_ACTCHECK_PATH, "-f", path});
        checker += elapsed;
        cat += run_seconds({"cat", path});
        state.SetIterationTime(elapsed);
    }
    if (cat > 0)
        state.counters["vs_cat"] = checker / cat;
}
BENCHMARK(BM_checker_process)->UseManualTime();
#endif

} // namespace

BENCHMARK_MAIN();
