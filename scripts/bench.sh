#!/usr/bin/env bash
# Measures the fault monitor: detection latency of each injected fault
# against the bound that its settings give, the monitor's own cost per probe
# cycle (CPU, memory, system calls of the monitor and its probe child), the
# alert-log scan against grep -E, and the checker on a 1024-entry file.
# bench/README.md explains the figures and records a run.
#
# Usage: scripts/bench.sh [build-dir]   (default: build)
# BENCH_RUNS (default 3) sets how often each fault is injected.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${BENCH_RUNS:-3}"

bash "$root/scripts/setup.sh"
# shellcheck source=demo/lib.sh
. "$root/scripts/demo/lib.sh"

echo "== building (build folder: $build)"
sim_build
cmake --build "$build" -j "$(nproc)" --target alert_scan_bench checker_bench action_reader_bench >/dev/null
trap sim_cleanup EXIT
trap 'exit 130' INT TERM

ms() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }
online_answered="Request State: ONLINE Response : error type 0"

# Waits until an online probe is answered after byte FROM of the trace.
wait_online() { wait_trace "$1" 20 "$online_answered"; }

# ---------------------------------------------------------------------------
# Detection latency.
interval=3 # Thorough_probe_interval
timeout=2  # PROBE_TIMEOUT
reprobe=2  # the quick re-probe after a changed connection state
latency_rows=()

# latency NAME BOUND_MS KIND WANT INJECT REPAIR: KIND "control" waits for the
# request WANT, "trace" for the text WANT in the trace (a fault that the
# action file only logs). Each run waits a random part of the interval first.
latency() {
    local name="$1" bound="$2" kind="$3" want="$4" inject="$5" repair="$6"
    local all=() run from events t0 t1 line after
    for run in $(seq 1 "$runs"); do
        from="$(trace_size)"
        wait_online "$from" || {
            echo "   $name: no online probe before run $run" >&2
            return 1
        }
        sleep "0.$(printf '%03d' $((RANDOM % 1000)))"
        sleep $((RANDOM % interval))
        from="$(trace_size)"
        events="$(event_count)"
        t0="$(now_ms)"
        eval "$inject"
        if [ "$kind" = control ]; then
            line="$(wait_event "$events" 30 "control tag=\"$want\"")" || {
                echo "   $name: no $want request" >&2
                return 1
            }
            t1="$(event_ms "$line")"
            after="$(grep -c '' "$events_file")"
            eval "$repair"
            wait_event "$after" 20 "status=0" >/dev/null || {
                echo "   $name: not healthy after the repair" >&2
                return 1
            }
        else
            wait_trace "$from" 30 "$want" || {
                echo "   $name: \"$want\" never logged" >&2
                return 1
            }
            t1="$(now_ms)"
            [ "$(event_count)" -eq "$events" ] || echo "   $name: the framework was asked for something" >&2
            from="$(trace_size)"
            eval "$repair"
            wait_trace "$from" 20 "error condition is now clear" || true
        fi
        all+=($((t1 - t0)))
        printf '   %-28s run %d: %s s\n' "$name" "$run" "$(ms $((t1 - t0)))"
    done
    local sorted min med max
    sorted=($(printf '%s\n' "${all[@]}" | sort -n))
    min="${sorted[0]}"
    med="${sorted[$((${#sorted[@]} / 2))]}"
    max="${sorted[$((${#sorted[@]} - 1))]}"
    latency_rows+=("$(printf '  %-28s %7s %7s %7s %7s %9s' "$name" "$(ms "$bound")" "$(ms "$min")" "$(ms "$med")" \
        "$(ms "$max")" "$(ms $((max > bound ? max - bound : 0)))")")
}

echo
echo "== detection latency (probe interval $interval s, probe timeout $timeout s, $runs runs per fault)"
sim_setup "$interval" "$timeout" 0 2
start_monitor
wait_event 0 20 "status=0" >/dev/null
latency "refused connections" $(((interval + reprobe) * 1000)) control RESTART "simdb down" "simdb up"
latency "hang beyond the timeout" $(((interval + timeout) * 1000)) control RESTART \
    "simdb hang sysstat-open 60" "simdb hang sysstat-open 0"
latency "background process lost" $((interval * 1000)) control RESTART "simdb bg-stop" "simdb bg-start >/dev/null"
latency "alert log line" $((interval * 1000)) control RESTART \
    "simdb alert 'ORA-00474: SMON process terminated with error'" "true"
latency "archive destination error" $((interval * 1000)) trace "has error condition" \
    "simdb dest 1 ERROR PRIMARY \$SIMDB_DIR/arch 'ORA-19504: failed'" \
    "simdb dest 1 VALID PRIMARY \$SIMDB_DIR/arch ''"
sim_cleanup

# ---------------------------------------------------------------------------
# The monitor's own cost in steady state: one online probe a second.
schedstat_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
online_probes() { grep -c ' sysstat-open ' "$SIMDB_DIR/statements.log" || true; }

# syscall_mix FILE CYCLES: the calls per cycle of each system call in an
# strace -c summary, most frequent first.
syscall_mix() {
    awk -v c="$2" '$4 ~ /^[0-9]+$/ && $NF != "total" { printf "%s %.1f\n", $NF, $4 / c }' "$1" |
        sort -k2 -n -r | head -8 | awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 }'
}

cost_rows=()
# cost LEVEL SECONDS: trace level LEVEL, measured over SECONDS.
cost() {
    local level="$1" window="$2" child m0 c0 n0 m1 c1 n1 cycles
    sim_setup 1 5 0 "$level"
    start_monitor
    wait_event 0 20 "status=0" >/dev/null
    # Past the first online probe (which runs dbalive once).
    local deadline=$(($(now_ms) + 10000))
    while [ "$(online_probes)" -lt 2 ] && [ "$(now_ms)" -lt "$deadline" ]; do sleep 0.1; done
    child="$(probe_child)"
    m0="$(schedstat_ns "$monitor_pid")"
    c0="$(schedstat_ns "$child")"
    n0="$(online_probes)"
    sleep "$window"
    m1="$(schedstat_ns "$monitor_pid")"
    c1="$(schedstat_ns "$child")"
    n1="$(online_probes)"
    cycles=$((n1 - n0))
    [ "$cycles" -gt 0 ] || cycles=1
    [ "$(probe_child)" = "$child" ] || echo "   the probe child changed during the measurement" >&2
    cost_rows+=("$(printf '  trace level %d, %d cycles: CPU per cycle monitor %d us, probe child %d us;' \
        "$level" "$cycles" $(((m1 - m0) / cycles / 1000)) $(((c1 - c0) / cycles / 1000)))")
    cost_rows+=("$(printf '    resident memory monitor %s kB (peak %s), probe child %s kB (peak %s)' \
        "$(status_kb "$monitor_pid" VmRSS)" "$(status_kb "$monitor_pid" VmHWM)" \
        "$(status_kb "$child" VmRSS)" "$(status_kb "$child" VmHWM)")")
    # System calls per cycle, counted by strace on each process.
    if command -v strace >/dev/null 2>&1; then
        local sm sc
        strace -c -o "$work/strace.monitor" -p "$monitor_pid" 2>/dev/null &
        sm=$!
        strace -c -o "$work/strace.child" -p "$child" 2>/dev/null &
        sc=$!
        sleep "$window"
        kill -INT "$sm" "$sc" 2>/dev/null || true
        wait "$sm" "$sc" 2>/dev/null || true
        # The child tests the background process once per online probe.
        cycles="$(awk '$NF == "kill" { print $4 }' "$work/strace.child" 2>/dev/null)"
        [ -n "$cycles" ] && [ "$cycles" -gt 0 ] || cycles=1
        local tm tc
        tm="$(awk '$NF == "total" { print $4 }' "$work/strace.monitor" 2>/dev/null)"
        tc="$(awk '$NF == "total" { print $4 }' "$work/strace.child" 2>/dev/null)"
        if [ -n "$tm" ] && [ -n "$tc" ]; then
            cost_rows+=("$(printf '    system calls per cycle (strace -c over %d cycles): monitor %s, probe child %s' \
                "$cycles" "$(awk -v t="$tm" -v c="$cycles" 'BEGIN { printf "%.1f", t / c }')" \
                "$(awk -v t="$tc" -v c="$cycles" 'BEGIN { printf "%.1f", t / c }')")")
            cost_rows+=("      monitor: $(syscall_mix "$work/strace.monitor" "$cycles")")
            cost_rows+=("      probe child: $(syscall_mix "$work/strace.child" "$cycles")")
        else
            cost_rows+=("    system calls: strace could not attach")
        fi
    else
        local r0 w0 r1 w1
        r0="$(awk '/^syscr/ { print $2 }' "/proc/$monitor_pid/io")"
        w0="$(awk '/^syscw/ { print $2 }' "/proc/$monitor_pid/io")"
        n0="$(online_probes)"
        sleep "$window"
        r1="$(awk '/^syscr/ { print $2 }' "/proc/$monitor_pid/io")"
        w1="$(awk '/^syscw/ { print $2 }' "/proc/$monitor_pid/io")"
        n1="$(online_probes)"
        cycles=$((n1 - n0))
        [ "$cycles" -gt 0 ] || cycles=1
        cost_rows+=("    read and write system calls per cycle of the monitor (/proc): $(((r1 - r0 + w1 - w0) / cycles))")
    fi
    sim_cleanup
}

echo
echo "== the monitor's own cost (probe interval 1 s)"
cost 0 10
cost 2 5
# The SQL statements of one online probe, against the simulated database,
# in process: the share of the probe child's cost that is the stand-in's.
sql_us="$("$build/bench/probe_sql_bench" --benchmark_filter='BM_online_probe_sql$' --benchmark_min_time=1 2>/dev/null |
    awk '/^BM_online_probe_sql / { v = $4; if ($5 == "ns") v /= 1000; if ($5 == "ms") v *= 1000; printf "%d", v }')"
sql_calls="?"
if command -v strace >/dev/null 2>&1; then
    for n in 100 300; do
        strace -c -o "${TMPDIR:-/tmp}/rdbmon-sql.$$.$n" "$build/bench/probe_sql_bench" \
            --benchmark_filter="fixed/iterations:$n\$" >/dev/null 2>&1 || true
    done
    a="$(awk '$NF == "total" { print $4 }' "${TMPDIR:-/tmp}/rdbmon-sql.$$.100" 2>/dev/null)"
    b="$(awk '$NF == "total" { print $4 }' "${TMPDIR:-/tmp}/rdbmon-sql.$$.300" 2>/dev/null)"
    [ -n "$a" ] && [ -n "$b" ] && sql_calls=$(((b - a) / 200))
    rm -f "${TMPDIR:-/tmp}/rdbmon-sql.$$.100" "${TMPDIR:-/tmp}/rdbmon-sql.$$.300"
fi
cost_rows+=("  of the probe child's cost, the SQL statements of one online probe against the simulated database")
cost_rows+=("    take ${sql_us:-?} us of CPU in a hot loop and $sql_calls system calls (bench/probe_sql_bench)")
printf '%s\n' "${cost_rows[@]}"

# ---------------------------------------------------------------------------
# In-process figures (Google Benchmark).
echo
echo "== alert-log scan against grep -E and a memchr pass (bench/alert_scan_bench)"
"$build/bench/alert_scan_bench" --benchmark_min_time=0.5 2>/dev/null | tee "${TMPDIR:-/tmp}/rdbmon-scan.$$" |
    grep -E '^( *[0-9]+ |BM_|== | patterns| *min)'
scan_table="$(grep -E '^( *[0-9]+ | patterns| *min)' "${TMPDIR:-/tmp}/rdbmon-scan.$$")"
burst="$(awk '/^BM_match_log\/4096 / { print $2 " " $3 }' "${TMPDIR:-/tmp}/rdbmon-scan.$$")"
burst_each="$(awk '/^BM_match_log_each\/4096 / { print $2 " " $3 }' "${TMPDIR:-/tmp}/rdbmon-scan.$$")"
rm -f "${TMPDIR:-/tmp}/rdbmon-scan.$$"

echo
echo "== checker on a 1024-entry file (bench/checker_bench, bench/action_reader_bench)"
"$build/bench/checker_bench" --benchmark_min_time=0.5 2>/dev/null | tee "${TMPDIR:-/tmp}/rdbmon-check.$$" | grep -E '^BM_'
"$build/bench/action_reader_bench" --benchmark_min_time=0.5 2>/dev/null | grep -E '^BM_'
vs_read="$(grep -o 'vs_count_lines=[0-9.]*' "${TMPDIR:-/tmp}/rdbmon-check.$$" | cut -d= -f2)"
vs_cat="$(grep -o 'vs_cat=[0-9.]*' "${TMPDIR:-/tmp}/rdbmon-check.$$" | cut -d= -f2)"
rm -f "${TMPDIR:-/tmp}/rdbmon-check.$$"

# ---------------------------------------------------------------------------
echo
echo "== summary"
echo "detection latency, seconds from the fault to the request (archive error: to the log message)"
printf '  %-28s %7s %7s %7s %7s %9s\n' fault bound min median max "over bound"
printf '%s\n' "${latency_rows[@]}"
echo "  bound: the probe interval (the next probe), plus the probe timeout for a hang, plus the"
echo "  2-second re-probe for a refused connection (the lost connection is retried first)"
echo "cost per probe cycle"
printf '%s\n' "${cost_rows[@]}"
echo "alert-log scan of 100 MB (read + match_log) against LC_ALL=C grep -E -c -f and a read + memchr pass:"
printf '%s\n' "$scan_table"
echo "  a 4 KiB burst, 9 patterns of the example action file: ${burst:-?} with the pattern database,"
echo "  ${burst_each:-?} with regex() for each pattern"
echo "checker, 1024 entries: loading takes ${vs_read:-?} x one read+memchr pass over the file (wc -l);"
echo "  the whole rdbmon_actcheck -f run takes ${vs_cat:-?} x a cat of the file"
