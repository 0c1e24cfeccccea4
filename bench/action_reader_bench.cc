/* Reading and parsing a 1024-entry action file with db_config_read, against
   one read+memchr pass over the same file that only counts its lines (what
   wc -l does). BM_db_config_read times both in every iteration and reports
   the ratio as the counter line_count_ratio. */

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "bench_support.h"
#include "parser_results.h"

namespace {

/* The generated action file, in a folder of its own under $TMPDIR. */
std::string action_text()
{
    std::string text;
    char entry[512];
    for (int i = 1; i <= 1024; i++) {
        snprintf(entry, sizeof entry,
                 "# entry %d\n"
                 "{\n"
                 "    ERROR_TYPE = DBMS_ERROR;\n"
                 "    ERROR = %d;\n"
                 "    CONNECTION_STATE = *;\n"
                 "    ACTION = RESTART;\n"
                 "    NEW_STATE = CO;\n"
                 "    MESSAGE = \"Database error %d: restarting the resource group\";\n"
                 "}\n",
                 i, 1000 + i, 1000 + i);
        text += entry;
    }
    return text;
}

const std::string& generated_file()
{
    static bench_folder folder("rdbmon-bench");
    static const std::string path = folder.write("actions", action_text());
    return path;
}

int read_and_release(const char* path)
{
    parser_results_t* results = nullptr;
    int status = db_config_read(path, &results);
    if (status != CONFIG_OK || results->entry_count != 1024)
        abort();
    for (int i = 0; i < results->entry_count; i++)
        free_parse_entry_texts(results->entries[i]);
    delete_parser_results(results);
    return status;
}

void BM_count_lines(benchmark::State& state)
{
    const char* path = generated_file().c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(count_lines(path));
}
BENCHMARK(BM_count_lines);

void BM_db_config_read(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    const char* path = generated_file().c_str();
    double reader_seconds = 0;
    double baseline_seconds = 0;
    for (auto _ : state) {
        clock::time_point start = clock::now();
        benchmark::DoNotOptimize(read_and_release(path));
        clock::time_point read = clock::now();
        benchmark::DoNotOptimize(count_lines(path));
        clock::time_point counted = clock::now();
        double elapsed = std::chrono::duration<double>(read - start).count();
        reader_seconds += elapsed;
        baseline_seconds += std::chrono::duration<double>(counted - read).count();
        state.SetIterationTime(elapsed);
    }
    if (baseline_seconds > 0)
        state.counters["line_count_ratio"] = reader_seconds / baseline_seconds;
}
BENCHMARK(BM_db_config_read)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
