# Shared by scripts/demo.sh and scripts/bench.sh: builds the programs, sets up
# a simulated database instance and cluster framework in a temporary folder,
# runs rdbmon_probe on it as the framework's process monitor would, and
# watches what it logs and what it asks of the framework.
#
# The caller sets: root (the repository), build (the build folder).
# After sim_setup: work, probe, simdbctl_bin, hvsim_bin and the variables
# HVAPI_STATE_DIR and SIMDB_DIR are set.

resource=ora-rs
group=ora-rg
tag=ora-rs.mon
monitor_user=rdbmon
monitor_pid=""

# Builds the programs with the stand-ins of this tree, reusing the build folder.
sim_build() {
    local abs
    mkdir -p "$build"
    abs="$(cd "$build" && pwd)"
    # The fixed platform paths must point at this build's stand-ins, also
    # in a build folder that was configured without them.
    cmake -S "$root" -B "$build" -DRDBMON_STANDINS=ON \
        -DRDBMON_VIGILCTL_PATH="$abs/platform/hvapi/vigilctl" \
        -DRDBMON_DBALIVE_PATH="$abs/platform/sqlrt/dbalive" >/dev/null
    cmake --build "$build" -j "$(nproc)" --target rdbmon_probe rdbmon_actcheck hvsim vigilctl simdbctl dbalive \
        >"${TMPDIR:-/tmp}/rdbmon-build.$$.log" 2>&1 || {
        cat "${TMPDIR:-/tmp}/rdbmon-build.$$.log" >&2
        rm -f "${TMPDIR:-/tmp}/rdbmon-build.$$.log"
        return 1
    }
    rm -f "${TMPDIR:-/tmp}/rdbmon-build.$$.log"
    probe="$abs/dbms/oracle/rdbmon/common/rdbmon_probe"
    actcheck="$abs/dbms/oracle/rdbmon/actcheck/rdbmon_actcheck"
    hvsim_bin="$abs/platform/hvapi/hvsim"
    simdbctl_bin="$abs/platform/sqlrt/simdbctl"
}

now_ms() { date +%s%3N; }

simdb() { "$simdbctl_bin" -d "$SIMDB_DIR" "$@"; }
cluster() { "$hvsim_bin" "$@"; }
set_ext() { cluster set "$resource" "$group" extension "$1" "$2" "$3"; }
set_std() { cluster set "$resource" "$group" standard "$1" "$2"; }

# sim_setup INTERVAL TIMEOUT [CONNECT_CYCLE [DEBUG_LEVEL]]: a fresh instance
# and resource.
sim_setup() {
    local interval="$1" timeout="$2" cycle="${3:-0}" level="${4:-2}"
    work="$(mktemp -d "${TMPDIR:-/tmp}/rdbmon-demo.XXXXXX")"
    export HVAPI_STATE_DIR="$work/cluster" SIMDB_DIR="$work/db"
    unset DEBUG_LOGFILE DEBUG_LOG_SIZE MONITOR_DELAY RESTART_TYPE ORACLE_HOME
    password="pw-$RANDOM$RANDOM"
    simdb create
    printf '%s\n' "$password" | simdb login "$monitor_user"
    simdb bg-start >/dev/null
    cluster create "$resource" "$group"
    set_ext CONNECT_STRING string "$monitor_user/$password"
    set_ext ORACLE_SID string ORCL
    set_ext ALERT_LOG_FILE string "$SIMDB_DIR/alert.log"
    set_ext PROBE_TIMEOUT integer "$timeout"
    set_ext CONNECT_CYCLE integer "$cycle"
    set_ext DEBUG_LEVEL integer "$level"
    set_std Thorough_probe_interval "$interval"
    set_std Retry_count 2
    set_std Num_rg_restarts 0
    set_std Num_resource_restarts 0
    cp "$root/scripts/demo/default_action_file" "$work/default_action_file"
    trace_file="$work/monitor.trace"
    events_file="$HVAPI_STATE_DIR/events.log"
}

# Starts the monitor in the background, as the process monitor would. The
# waits read the trace from byte offsets, so it gets a size limit that no
# run reaches: a rotation would move the awaited lines to "$trace_file.0".
start_monitor() {
    (
        cd "$work"
        ulimit -c 0 # a probe child aborted for a timeout leaves no core file
        exec env DEBUG_LOGFILE="$trace_file" DEBUG_LOG_SIZE=1000000000 "$probe" -R "$resource" -T ORCL.oracle_server -G "$group" \
            -p "$tag" -f "$work/default_action_file" </dev/null >>"$work/monitor.out" 2>&1
    ) &
    monitor_pid=$!
}

# The running probe child of the monitor, empty when there is none.
probe_child() {
    [ -n "$monitor_pid" ] || return 0
    local pid
    for pid in $(ps -o pid= --ppid "$monitor_pid" 2>/dev/null); do
        if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = rdbmon_probe ]; then
            echo "$pid"
            return 0
        fi
    done
}

event_count() { if [ -f "$events_file" ]; then wc -l <"$events_file"; else echo 0; fi; }
trace_size() { if [ -f "$trace_file" ]; then stat -c %s "$trace_file"; else echo 0; fi; }

# wait_event FROM SECONDS PATTERN: the first event line after line FROM
# that holds PATTERN (fixed text), within SECONDS; status 1 when none came.
wait_event() {
    local from="$1" seconds="$2" pattern="$3" deadline line
    deadline=$(($(now_ms) + seconds * 1000))
    while [ "$(now_ms)" -lt "$deadline" ]; do
        if [ -f "$events_file" ]; then
            line="$(tail -n +"$((from + 1))" "$events_file" | grep -F -m1 -- "$pattern" || true)"
            if [ -n "$line" ]; then
                echo "$line"
                return 0
            fi
        fi
        sleep 0.05
    done
    return 1
}

# wait_trace FROM_BYTE SECONDS PATTERN: waits until the trace, from byte
# FROM_BYTE on, holds PATTERN (fixed text). The trace does not rotate under
# it (see start_monitor).
wait_trace() {
    local from="$1" seconds="$2" pattern="$3" deadline
    deadline=$(($(now_ms) + seconds * 1000))
    while [ "$(now_ms)" -lt "$deadline" ]; do
        if tail -c +"$((from + 1))" "$trace_file" 2>/dev/null | grep -q -F -- "$pattern"; then
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# The time of an event line, in milliseconds since the epoch.
event_ms() {
    local stamp="${1%% *}"
    echo "${stamp%.*}${stamp#*.}"
}

# Stops the monitor with SIGTERM, waits for it and for its probe child.
stop_monitor() {
    [ -n "$monitor_pid" ] || return 0
    local child i rc=0
    child="$(probe_child)"
    kill -TERM "$monitor_pid" 2>/dev/null || true
    wait "$monitor_pid" 2>/dev/null || rc=$?
    monitor_status=$rc
    monitor_pid=""
    # The probe child leaves once its request pipe is closed.
    for i in $(seq 1 100); do
        if [ -z "$child" ] || ! kill -0 "$child" 2>/dev/null; then
            return 0
        fi
        sleep 0.05
    done
    echo "probe child $child did not end; killing it" >&2
    kill -KILL "$child" 2>/dev/null || true
    return 1
}

# wait_monitor_exit SECONDS: waits for the monitor to end by itself and sets
# monitor_status to its exit status; status 1 when it still runs.
wait_monitor_exit() {
    local deadline=$(($(now_ms) + $1 * 1000))
    [ -n "$monitor_pid" ] || return 1
    while kill -0 "$monitor_pid" 2>/dev/null && [ "$(ps -o stat= -p "$monitor_pid")" != Z ]; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
    monitor_status=0
    wait "$monitor_pid" 2>/dev/null || monitor_status=$?
    monitor_pid=""
}

# Ends everything that was started and removes the temporary folder.
sim_cleanup() {
    stop_monitor || true
    if [ -n "${work:-}" ] && [ -d "$work" ]; then
        simdb bg-stop >/dev/null 2>&1 || true
        rm -rf "$work"
    fi
    work=""
}
