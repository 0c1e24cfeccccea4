#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs each one for
# a bounded time from the seed corpus; fails on any crash, leak, timeout or
# memory blow-up. New inputs and crash files stay in the build folder.
# Usage: scripts/fuzz.sh [build-dir] [seconds per fuzzer]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${1:-build-fuzz}"
seconds="${2:-60}"

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRDBMON_FUZZ=ON -DRDBMON_SANITIZE=ON -DRDBMON_TESTS=ON -DRDBMON_BENCH=OFF -DRDBMON_STANDINS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzzers

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
work="$(cd "$build" && pwd)/fuzz-run"
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"

mapfile -t fuzzers < <(find "$build/tests/fuzz" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x | sort)
if [ "${#fuzzers[@]}" -eq 0 ]; then
  echo "fuzz.sh: no fuzzer was built" >&2
  exit 1
fi
for fuzzer in "${fuzzers[@]}"; do
  name="$(basename "$fuzzer")"
  corpus="$work/corpus-$name"
  artifacts="$work/artifacts-$name"
  mkdir -p "$corpus" "$artifacts"
  echo "== $name for ${seconds}s"
  log="$work/$name.log"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=32768 \
    -dict=tests/fuzz/action_file.dict -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" tests/fuzz/corpus >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz.sh: $name failed; its inputs are in $artifacts" >&2
    exit 1
  fi
  grep -E '^(Done|stat::)' "$log" || true
done
