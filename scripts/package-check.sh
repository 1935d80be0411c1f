#!/usr/bin/env bash
# Packaging check: builds the wheel as `pip wheel .` does, without build isolation
# (setuptools and wheel come from the system), installs it into a fresh virtual
# environment and, from a folder outside the checkout, imports it and makes a few calls.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
unset PYTHONPATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3.11 -m pip wheel --no-build-isolation --no-index --no-deps --wheel-dir "$work/dist" "$root"
/usr/bin/python3.11 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --quiet "$work"/dist/yelv-*.whl
cd "$work"
"$work/venv/bin/python" - <<'PY'
import importlib.metadata
import pathlib
import sys

import yelv
from yelv.chain import Action, PermissionLevel, Transaction
from yelv.crypto import PrivateKey

assert pathlib.Path(yelv.__file__).is_relative_to(sys.prefix), f"imported from {yelv.__file__}"
assert yelv.__version__ == importlib.metadata.version("yelv"), (yelv.__version__, importlib.metadata.version("yelv"))
assert bytes(yelv.Name("eosio.token")).hex() == "00a6823403ea3055"
args = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
action = Action("eosio.token", "transfer", [PermissionLevel("alice", "active")], args)
assert action.decode_data() == args
transaction = Transaction({"actions": [action.to_dict()]})
assert transaction.actions == [action] and bytes(transaction).endswith(bytes(action) + b"\x00")
assert str(PrivateKey.eosio_dev()).startswith("PVT_K1_")
print(f"yelv {yelv.__version__}: the wheel installs, imports and works in {sys.prefix}")
PY
