#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer, ASan + UBSan) and runs them for a fixed time.
# Usage: scripts/fuzz.sh TARGET|all SECONDS [libFuzzer options...]
#   TARGET: json, text, abi or builtin_abis (tests/fuzz/TARGET.cpp); "all" runs
#   every target, FUZZ_JOBS (default 2) at a time. Each run starts from the seed
#   corpus and the regression inputs in tests/fuzz, keeps what it finds in
#   build-fuzz/corpus/TARGET and a failing input in build-fuzz/artifacts.
# Fails on a crash, a sanitizer report, a broken property, a leak, or an input
# slower than 1 s; prints executions and coverage per target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=(json text abi builtin_abis)
[ $# -ge 2 ] || { echo "usage: $0 TARGET|all SECONDS [libFuzzer options...]" >&2; exit 2; }
which=$1 seconds=$2
shift 2
if [ "$which" = all ]; then
  run=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $which "* ]]; then
  run=("$which")
else
  echo "unknown fuzz target: $which (one of: ${targets[*]}, all)" >&2; exit 2
fi

build="$root/build-fuzz"
# Configured here rather than by scripts/build.sh, which names the Python interpreter
# that this build, without the module, has no use for.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYELV_FUZZ=ON \
      -DYELV_SANITIZE=address,undefined -DYELV_BUILD_TESTS=OFF -DYELV_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build"
mkdir -p "$build/artifacts" "$build/logs"

# The JSON reader and the ABI definition reader also start from the built-in ABI texts.
seeds_of() {
  local dirs=("$root/tests/fuzz/corpus/$1")
  [ -d "$root/tests/fuzz/regressions/$1" ] && dirs+=("$root/tests/fuzz/regressions/$1")
  case $1 in json|abi) dirs+=("$root/src/abi/builtin") ;; esac
  echo "${dirs[@]}"
}

fuzz_one() {
  local target=$1 log="$build/logs/$1.log"
  shift
  mkdir -p "$build/corpus/$target"
  # shellcheck disable=SC2046
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=1 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$@" "$build/corpus/$target" $(seeds_of "$target") >"$log" 2>&1
}

report() {
  local target=$1 status=$2 log="$build/logs/$1.log" start end execs
  start=$(grep -m1 -oP 'INITED cov: \K[0-9]+' "$log" || echo 0)
  end=$(grep -oP '^#[0-9]+\s+(DONE|NEW|REDUCE|pulse)\s+cov: \K[0-9]+' "$log" | tail -1 || true)
  execs=$(grep -oP 'stat::number_of_executed_units: \K[0-9]+' "$log" || echo 0)
  echo "fuzz $target: $execs executions in ${seconds}s, coverage ${start} at start -> ${end:-$start} at end"
  if [ "$status" -ne 0 ]; then
    echo "fuzz $target FAILED (exit $status); the failing input is in $build/artifacts; log:"
    grep -v -E '^#[0-9]+ ' "$log" | tail -60
    return 1
  fi
  if [ "${end:-0}" -eq 0 ]; then
    echo "fuzz $target FAILED: no coverage counted (the coverage bridge is not working)"; return 1
  fi
}

jobs=${FUZZ_JOBS:-2}
failed=0
for ((i = 0; i < ${#run[@]}; i += jobs)); do
  batch=("${run[@]:i:jobs}")
  pids=()
  for target in "${batch[@]}"; do fuzz_one "$target" "$@" & pids+=($!); done
  for k in "${!batch[@]}"; do
    status=0
    wait "${pids[$k]}" || status=$?
    report "${batch[$k]}" "$status" || failed=1
  done
done
exit $failed
