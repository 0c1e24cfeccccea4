#!/usr/bin/env bash
# The instance commands as a shell user drives them.
# Usage: simdbctl_demo.sh SIMDBCTL DBALIVE
set -euo pipefail
simdbctl="$1"
dbalive="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/simdb-demo-XXXXXX")"
trap '"$simdbctl" -d "$work/db" bg-stop 2>/dev/null || true; rm -rf "$work"' EXIT
export SIMDB_DIR="$work/db"

fail() { echo "FAIL: $*" >&2; exit 1; }

"$simdbctl" create
printf 'tiger\n' | "$simdbctl" login scott
"$simdbctl" fail archdest-open -942
"$simdbctl" hang commit 0.5
"$simdbctl" bump "user commits" 10
"$simdbctl" dest 1 ERROR PRIMARY "$SIMDB_DIR/arch" "disk full"
"$simdbctl" alert "ORA-00600: internal error code"
grep -q '^fail archdest-open -942$' "$SIMDB_DIR/settings" || fail "fail setting"
grep -q '^6|user commits|130$' "$SIMDB_DIR/sysstat" || fail "bump"
grep -q 'tiger' "$SIMDB_DIR/login" && fail "password stored in the clear"
[ "$(cat "$SIMDB_DIR/alert.log")" = "ORA-00600: internal error code" ] || fail "alert log"

[ -z "$("$dbalive" 2>/dev/null)" ] || fail "dbalive before bg-start"
pid="$("$simdbctl" bg-start)"
[ "$("$dbalive")" = "$pid" ] || fail "dbalive while running"
"$simdbctl" bg-stop
[ -z "$("$dbalive" 2>/dev/null)" ] || fail "dbalive after bg-stop"
kill -0 "$pid" 2>/dev/null && fail "background process still there"

if "$simdbctl" fail commit soon 2>/dev/null; then fail "bad code accepted"; fi
"$simdbctl" log >/dev/null
echo "demo ok"
