#!/usr/bin/env bash
# Installs what the demo needs and is missing, builds the module (only the library and
# the module) and runs the demo: a transfer built, linked, signed and sent, against a
# stand-in node on 127.0.0.1 unless --url names a real one. Arguments go to examples/demo.py.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
echo "== installing what the demo needs and is missing (scripts/setup.sh demo)"
bash "$root/scripts/setup.sh" demo
# A folder of its own: the tests' build/ is configured with the tests, which need GoogleTest.
echo "== building the module into build-demo/ (the library and the module, not the tests)"
YELV_TARGETS=yelv bash "$root/scripts/build.sh" "$root/build-demo" -DYELV_BUILD_TESTS=OFF
echo "== running examples/demo.py"
PYTHONPATH="$root/build-demo" exec /usr/bin/python3.11 "$root/examples/demo.py" "$@"
