#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests and the
# Python tests, plain and under AddressSanitizer + UndefinedBehaviorSanitizer.
# The last line names every stage that could not run here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh test
jobs=$(nproc)
# A stage that cannot run here (an interpreter missing, no root) adds its name to this file, and the last
# line names them all: a run that skipped something does not read as one that ran everything.
skipped_dir=$(mktemp -d)
trap 'rm -rf "$skipped_dir"' EXIT
export YELV_SKIPPED=$skipped_dir/stages
: >"$YELV_SKIPPED"
skip() { # skip STAGE REASON
  echo "== $1: skipped, $2"
  echo "$1" >>"$YELV_SKIPPED"
}

echo "== build"
bash scripts/build.sh "$root/build"
echo "== C++ tests"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== C++ tests under ASan + UBSan"
bash scripts/build.sh "$root/build-san" -DCMAKE_BUILD_TYPE=Debug -DYELV_SANITIZE=address,undefined \
     -DYELV_BUILD_PYTHON=ON
export UBSAN_OPTIONS=print_stacktrace=1
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$root/build-san" --output-on-failure -j "$jobs" -E '^binding[.]'
# The binding layer runs inside the interpreter, whose own allocations outlive
# the process, so these runs check memory errors and undefined behaviour only.
echo "== binding layer and Python tests under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$root/build-san" --output-on-failure -j "$jobs" -R '^binding[.]'
sanitizer_runtimes="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD="$sanitizer_runtimes" PYTHONMALLOC=malloc PYTHONPATH="$root/build-san" \
  /usr/bin/python3.11 -m pytest -q -p no:cacheprovider "$root/tests/python"
unset UBSAN_OPTIONS

echo "== Python tests"
export PYTHONPATH="$root/build${PYTHONPATH:+:$PYTHONPATH}"
set +e
/usr/bin/python3.11 -m pytest -q "$root/tests/python"
status=$?
set -e
# pytest's exit code 5 means no test ran: that is a failure too.
[ "$status" -eq 0 ] || { echo "pytest failed (exit $status)"; exit 1; }

echo "== packaging: the wheel, installed into a fresh virtual environment"
bash scripts/package-check.sh

# Smoke check against newer interpreters where they exist: the module builds and imports.
for ver in 3.12 3.13; do
  found=
  for py in "$HOME"/.pyenv/versions/$ver*/bin/python$ver; do
    [ -x "$py" ] || continue
    found=1
    echo "== build and import with Python $ver"
    bash scripts/build.sh "$root/build-py$ver" -DPython_EXECUTABLE="$py" -DYELV_BUILD_TESTS=OFF
    PYTHONPATH="$root/build-py$ver" "$py" -c 'import yelv; print("yelv", yelv.__version__, "imports on", __import__("sys").version.split()[0])'
    # The sub-interpreter test too, whose interpreter module differs by version, with Debian's pytest (pure Python).
    PYTHONPATH="$root/build-py$ver:/usr/lib/python3/dist-packages" "$py" -m pytest -q -p no:cacheprovider -p no:warnings \
      "$root/tests/python/test_module.py" -k sub_interpreter
  done
  [ -n "$found" ] || skip "build and import with Python $ver" "no interpreter at ~/.pyenv/versions/$ver*"
done
# CPython 3.14 with g++ 16 and fmt 11, in a Debian unstable root (as root only; it says when it skips).
bash scripts/unstable.sh
echo "== fuzz targets (25 s each, two at a time)"
bash scripts/fuzz.sh all 25

mapfile -t skipped <"$YELV_SKIPPED"
if [ ${#skipped[@]} -eq 0 ]; then
  echo "all tests passed"
else
  printf -v list '%s, ' "${skipped[@]}"
  echo "all tests passed; skipped: ${list%, }"
fi
