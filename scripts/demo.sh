#!/usr/bin/env bash
# The fault monitor's main job, against this repository's simulated database
# instance and cluster framework: a resource with its properties and the
# example default action file, rdbmon_probe started as the framework's
# process monitor starts it, then one fault after another. For each it shows
# what the monitor logged, what it asked of the framework and how long after
# the fault. Exits 0 when the monitor did what the action file says.
#
# Usage: scripts/demo.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

bash "$root/scripts/setup.sh"
# shellcheck source=demo/lib.sh
. "$root/scripts/demo/lib.sh"

interval=2 # Thorough_probe_interval, seconds
timeout=2  # PROBE_TIMEOUT, seconds
failures=0
checks=0

ok() {
    checks=$((checks + 1))
    printf '   ok: %s\n' "$*"
}
bad() {
    checks=$((checks + 1))
    failures=$((failures + 1))
    printf '   FAILED: %s\n' "$*"
}
seconds() { printf '%d.%03d s' $(($1 / 1000)) $(($1 % 1000)); }

# What the monitor wrote to the system log since byte FROM of the trace
# (the trace holds a copy of every message), and what it asked of the
# framework since event line EVENTS.
show_since() {
    local from="$1" events="$2"
    echo "   monitor logged:"
    tail -c +"$((from + 1))" "$trace_file" |
        sed -n 's/^[A-Z][a-z][a-z] [ 0-9][0-9] \([0-9:]*\) HV\[[^]]*\]:[^:]*:[^:]*: /     \1 /p'
    echo "   asked of the framework:"
    if [ "$(event_count)" -le "$events" ]; then
        echo "     nothing"
    else
        tail -n +"$((events + 1))" "$events_file" | while read -r stamp _pid kind rest; do
            case "$kind" in
            setstatus)
                local status="${rest#*status=}"
                printf '     %s status %s %s\n' "$(date -d "@${stamp%.*}" +%T).${stamp#*.}" "${status%% *}" \
                    "$(case "${status%% *}" in 0) echo "(healthy)" ;; 2) echo "(faulted)" ;; 4) echo "(unknown)" ;; esac)"
                ;;
            control)
                local tag="${rest#tag=\"}"
                printf '     %s control %s\n' "$(date -d "@${stamp%.*}" +%T).${stamp#*.}" "${tag%%\"*}"
                ;;
            esac
        done
    fi
}

# expect_logged FROM TEXT: the monitor logged TEXT since byte FROM.
expect_logged() {
    if tail -c +"$(($1 + 1))" "$trace_file" | grep -q -F -- "$2"; then
        ok "logged \"$2\""
    else
        bad "did not log \"$2\""
    fi
}

# fault TITLE BOUND_MS TAG LOGGED INJECT REPAIR: injects a fault that the
# action file answers with the request TAG, and repairs it as the
# framework's restart would.
fault() {
    local title="$1" bound="$2" want="$3" logged="$4" inject="$5" repair="$6"
    local from events t0 line t1 after back
    echo
    echo "== $title"
    echo "   inject: $inject"
    from="$(trace_size)"
    events="$(event_count)"
    t0="$(now_ms)"
    eval "$inject"
    if line="$(wait_event "$events" 30 "control tag=\"$want\"")"; then
        t1="$(event_ms "$line")"
        show_since "$from" "$events"
        echo "   fault -> $want request: $(seconds $((t1 - t0))) (bound from the settings: $(seconds "$bound"))"
        if [ $((t1 - t0)) -le $((bound + 1000)) ]; then
            ok "asked for $want within the bound"
        else
            bad "asked for $want $(seconds $((t1 - t0 - bound))) after the bound"
        fi
        expect_logged "$from" "$logged"
        after="$(grep -n -F "control tag=\"$want\"" "$events_file" | tail -1 | cut -d: -f1)"
        echo "   repair (as the framework's restart would): $repair"
        eval "$repair"
        if line="$(wait_event "$after" 20 "status=0")"; then
            back="$(event_ms "$line")"
            ok "healthy again $(seconds $((back - t1))) after the request"
        else
            bad "not healthy again after the repair"
        fi
    else
        show_since "$from" "$events"
        bad "no $want request within 30 s"
        eval "$repair"
    fi
}

echo "== building rdbmon_probe and the stand-ins (build folder: $build)"
sim_build
trap sim_cleanup EXIT
trap 'exit 130' INT TERM

sim_setup "$interval" "$timeout"
echo
echo "== setup in $work"
echo "   database instance: $SIMDB_DIR (user $monitor_user, background process $(cat "$SIMDB_DIR/background.pid"))"
echo "   cluster resource $resource of group $group: Thorough_probe_interval=$interval s," \
    "PROBE_TIMEOUT=$timeout s, Retry_count=2, CONNECT_STRING=$monitor_user/..."
if "$actcheck" -e -f "$work/default_action_file"; then
    ok "default action file ($(grep -c '^{' "$work/default_action_file") entries) passes rdbmon_actcheck -f"
else
    bad "default action file fails rdbmon_actcheck -f"
fi

echo
echo "== start: rdbmon_probe -R $resource -T ORCL.oracle_server -G $group -p $tag -f default_action_file"
t0="$(now_ms)"
start_monitor
if line="$(wait_event 0 20 "status=0")"; then
    show_since 0 0
    ok "healthy $(seconds $(($(event_ms "$line") - t0))) after the start"
else
    show_since 0 0
    bad "never reported healthy"
fi
# Wait for the first online probe, so that the faults meet a connected monitor.
wait_trace 0 10 "Request State: ONLINE Response : error type 0" || bad "no online probe"

fault "database refuses connections (instance down)" $((interval * 1000 + 2000)) RESTART \
    "Fault monitor detected error DBMS_ERROR: 1034 DEFAULT Action=RESTART" \
    "simdb down" "simdb up"

fault "hang longer than the probe timeout" $((interval * 1000 + timeout * 1000)) RESTART \
    "Fault monitor detected error TIMEOUT_ERROR: 1 DEFAULT Action=RESTART" \
    "simdb hang sysstat-open 60" "simdb hang sysstat-open 0"

fault "background process of the database server lost" $((interval * 1000)) RESTART \
    "Fault monitor detected error DBMS_ERROR: 99999 DEFAULT Action=RESTART" \
    "simdb bg-stop" "simdb bg-start >/dev/null"

echo
echo "== archive log destination in error"
inject="simdb dest 1 ERROR PRIMARY $SIMDB_DIR/arch 'ORA-19504: failed to create file'"
echo "   inject: $inject"
from="$(trace_size)"
events="$(event_count)"
t0="$(now_ms)"
eval "$inject"
if wait_trace "$from" 20 "has error condition 'ORA-19504"; then
    t1="$(now_ms)"
    # Two more probes: the database still answers, so nothing is asked.
    answered="$(tail -c +"$((from + 1))" "$trace_file" | grep -c -F "Request State: ONLINE Response : error type 0" || true)"
    deadline=$(($(now_ms) + 15000))
    while [ "$(tail -c +"$((from + 1))" "$trace_file" | grep -c -F "Request State: ONLINE Response : error type 0" || true)" \
        -lt $((answered + 2)) ] && [ "$(now_ms)" -lt "$deadline" ]; do
        sleep 0.1
    done
    show_since "$from" "$events"
    echo "   fault -> logged: $(seconds $((t1 - t0))) (bound from the settings: $(seconds $((interval * 1000))))"
    ok "logged the destination error"
    expect_logged "$from" "CHILD: oracle_transaction: transactions disabled"
    if [ "$(event_count)" -eq "$events" ]; then
        ok "asked nothing of the framework: the database still answers, a restart would not free the destination"
    else
        bad "asked the framework for something"
    fi
else
    show_since "$from" "$events"
    bad "did not log the destination error"
fi
from="$(trace_size)"
echo "   repair: simdb dest 1 VALID PRIMARY $SIMDB_DIR/arch ''"
simdb dest 1 VALID PRIMARY "$SIMDB_DIR/arch" ''
if wait_trace "$from" 15 "Archive log destination error condition is now clear"; then
    ok "logged that the error condition is clear"
else
    bad "did not log that the error condition is clear"
fi

fault "alert log line: a background process terminated" $((interval * 1000)) RESTART \
    "Fault monitor detected error LOG_SCAN_ERROR: <ORA-0047[0-9]> DEFAULT Action=RESTART" \
    "simdb alert 'ORA-00474: SMON process terminated with error'" "true"

echo
echo "== online check: rdbmon_probe -c ... (as the framework runs it before it starts monitoring)"
set +e
(
    cd "$work"
    ulimit -c 0
    DEBUG_LOGFILE="$work/online_check.trace" "$probe" -R "$resource" -T ORCL.oracle_server -G "$group" -c \
        -f "$work/default_action_file" </dev/null >>"$work/monitor.out" 2>&1
)
status=$?
set -e
if [ "$status" -eq 0 ]; then ok "online check exit status 0 (online)"; else bad "online check exit status $status"; fi

echo
echo "== stop: SIGTERM"
child="$(probe_child)"
if stop_monitor && [ "${monitor_status:-1}" -eq 0 ]; then
    ok "monitor exited with status 0 and its probe child ${child:-?} followed it"
else
    bad "monitor exit status ${monitor_status:-?}, or its probe child was left behind"
fi
echo
echo "== restart limit: the framework counts each restart and replaces the monitor; give-over at Retry_count=2"
cluster act count-restarts 3600
cluster act mark-giveover on
cluster act end-caller on
set_std Thorough_probe_interval 1
echo "   framework: counts restarts over 3600 s, marks a give-over, ends the monitor with SIGTERM at each request"
echo "   resource: Thorough_probe_interval=1 s, Retry_count=2"
for want in RESTART RESTART GIVEOVER; do
    from="$(trace_size)"
    events="$(event_count)"
    start_monitor
    pid="$monitor_pid"
    if ! wait_event "$events" 20 "status=0" >/dev/null ||
        ! wait_trace "$from" 10 "Request State: ONLINE Response : error type 0"; then
        bad "monitor $pid never healthy"
        break
    fi
    from="$(trace_size)"
    events="$(event_count)"
    echo "   monitor $pid healthy; inject: simdb bg-stop"
    simdb bg-stop
    if ! wait_monitor_exit 30; then
        show_since "$from" "$events"
        bad "monitor $pid was not ended by a $want request within 30 s"
        break
    fi
    show_since "$from" "$events"
    echo "   framework counts: $(cluster restarts "$resource" "$group" | tr '\n' ' ')"
    if tail -n +"$((events + 1))" "$events_file" | grep -q -F "pid=$pid control tag=\"$want\"" &&
        [ "$monitor_status" -eq 0 ]; then
        ok "monitor $pid asked for $want and the framework ended it (exit status $monitor_status)"
    else
        bad "monitor $pid did not ask for $want"
    fi
    if tail -c +"$((from + 1))" "$trace_file" | grep -q -F "failed. error"; then
        bad "logged a \"failed\" message for a request that succeeded"
    fi
    if [ "$want" = GIVEOVER ]; then
        echo "   the group goes to another node: no monitor is started here"
    else
        echo "   repair (as the framework's restart would): simdb bg-start; the process monitor starts a new monitor"
        simdb bg-start >/dev/null
    fi
done
if [ -f "$HVAPI_STATE_DIR/given-over/$group" ]; then
    ok "the framework marked group $group as given over"
else
    bad "group $group not given over"
fi
expect_logged 0 "Retry_count exceeded in Retry_interval"

if grep -q -F -- "$password" "$trace_file" "$events_file" "$work/online_check.trace"; then
    bad "the password shows in the trace or the event log"
else
    ok "the password shows nowhere in the trace or the event log"
fi

sim_cleanup
if [ -n "${child:-}" ] && kill -0 "$child" 2>/dev/null; then
    bad "process $child left behind"
fi
echo
if [ "$failures" -eq 0 ]; then
    echo "demo: all $checks checks passed; the monitor did what the action file says"
    exit 0
fi
echo "demo: $failures of $checks checks FAILED"
exit 1
