/* The SQL work of one healthy online probe, in process: the statistics read
   with its archive-destination check and the test transaction, through the
   embedded-SQL unit against a simulated database instance. This is the part
   of the probe child's cost per cycle that the simulated database's client
   library takes; scripts/bench.sh subtracts it from the child's measured
   cost to give the monitor's own.

   BM_online_probe_sql        time per online probe's statements
   BM_online_probe_sql_fixed  the same, 100 and 300 iterations: strace -c of
                              the two runs gives the system calls of 200 */

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include "bench_support.h"
#include "oracle_sql.h"

namespace {

/* A simulated instance in a temporary folder, connected to. */
class instance {
public:
    instance()
    {
        run_seconds({SIMDBCTL_PATH, "-d", folder.path(), "create"});
        setenv("SIMDB_DIR", folder.path().c_str(), 1);
        long code = 0;
        if (oracle_connect("rdbmon/bench", &code) != 0) {
            fprintf(stderr, "connect failed: %ld\n", code);
            abort();
        }
    }
    ~instance()
    {
        long code = 0;
        oracle_disconnect(&code);
    }

    bench_folder folder{"rdbmon-sql"};
};

instance& connected()
{
    static instance db;
    return db;
}

void online_probe()
{
    long code = 0;
    /* The counters do not move, so every probe runs the test transaction,
       as in a quiet, healthy database. */
    if (oracle_statistics(&code) || code != 0 || oracle_transaction(&code) != 0)
        abort();
}

void BM_online_probe_sql(benchmark::State& state)
{
    connected();
    online_probe(); /* the first read of the counters only takes them in */
    for (auto _ : state)
        online_probe();
}
BENCHMARK(BM_online_probe_sql);

void BM_online_probe_sql_fixed(benchmark::State& state)
{
    connected();
    for (auto _ : state)
        online_probe();
}
BENCHMARK(BM_online_probe_sql_fixed)->Iterations(100);
BENCHMARK(BM_online_probe_sql_fixed)->Iterations(300);

} // namespace

BENCHMARK_MAIN();
