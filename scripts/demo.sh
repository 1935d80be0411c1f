#!/usr/bin/env bash
# Builds the module (installing what is missing) and runs the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" >/dev/null
bash "$root/scripts/build.sh" "$root/build" >/dev/null
PYTHONPATH="$root/build" exec /usr/bin/python3.11 "$root/examples/demo.py" "$@"
