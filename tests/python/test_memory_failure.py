"""An allocation that fails during a first use raises MemoryError and leaves
every cache usable: the next call gives the right value. Each case runs in a
fresh process (whose address space is limited only around the one call), so
a crash fails the test instead of ending pytest."""

import json
import os
import subprocess
import sys
import sysconfig

import pytest

pytestmark = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer reserves far more address space than RLIMIT_AS leaves",
)

# The interpreter's object allocator is mimalloc (always so on the free-threaded
# build), which reserves address space ahead in large segments: a limit on the
# address space may then never fail the interpreter's own allocations.
OBJECTS_RESERVED_AHEAD = bool(sysconfig.get_config_var("Py_GIL_DISABLED")) or os.environ.get(
    "PYTHONMALLOC", "").startswith("mimalloc")

# Runs CALL with the address space limited to the process's size plus argv[1]
# bytes, then once more without the limit; prints what each gave.
SCRIPT = """
import json, os, resource, sys
from yelv.abi import ABI
from yelv.chain import Action, PermissionLevel
{setup}
def size():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
limits = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (size() + int(sys.argv[1]), limits[1]))
try:
    first = {call}
except MemoryError:
    first = "MemoryError"
resource.setrlimit(resource.RLIMIT_AS, limits)
print(json.dumps([first, {call}]))
"""

FIELDS = 100_000
WIDE_SETUP = f"""
fields = [{{"name": "f%d" % i, "type": "uint8"}} for i in range({FIELDS})]
abi = ABI(json.dumps({{"version": "eosio::abi/1.2", "structs": [{{"name": "wide", "base": "", "fields": fields}}]}}))
action = Action("alice", "wide", [PermissionLevel("alice", "active")], bytes(i % 256 for i in range({FIELDS})))
"""
WIDE_CALL = "action.decode_data_with_abi(abi)"
WIDE_VALUE = {f"f{i}": i % 256 for i in range(FIELDS)}

KEY = "PUB_K1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63"  # as decoding writes it
AUTHORITY = {"threshold": 1, "keys": [{"key": KEY, "weight": 1}], "accounts": [], "waits": []}
NEWACCOUNT_SETUP = f"""
args = {{"creator": "eosio", "name": "alice", "owner": {AUTHORITY!r}, "active": {AUTHORITY!r}}}
levels = [PermissionLevel("eosio", "active")]
"""
NEWACCOUNT_CALL = 'Action("eosio", "newaccount", levels, args).decode_data()'
NEWACCOUNT_VALUE = {"creator": "eosio", "name": "alice", "owner": AUTHORITY, "active": AUTHORITY}


def run_limited(setup, call, margins):
    """[first, next] for each margin, each from a fresh process (run side by side)."""
    script = SCRIPT.format(setup=setup, call=call)
    runs = [subprocess.Popen([sys.executable, "-c", script, str(margin)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True) for margin in margins]
    results = []
    for margin, run in zip(margins, runs):
        out, err = run.communicate(timeout=120)
        assert run.returncode == 0, f"margin {margin}: exit {run.returncode}\n{err}"
        results.append(json.loads(out))
    return results


@pytest.mark.parametrize(
    "setup, call, value, margins, objects_mostly",
    [
        # A user ABI: its keys' str and the dict are made in the first decode.
        (WIDE_SETUP, WIDE_CALL, WIDE_VALUE, [m << 20 for m in range(0, 16, 2)], True),
        # The built-in ABIs: the registry and its key caches are made in the first use.
        (NEWACCOUNT_SETUP, NEWACCOUNT_CALL, NEWACCOUNT_VALUE, [k << 10 for k in range(0, 768, 32)], False),
    ],
    ids=["user ABI", "built-in ABIs"],
)
def test_failed_first_use_raises_memory_error_and_the_next_works(setup, call, value, margins, objects_mostly):
    results = run_limited(setup, call, margins)
    for first, again in results:
        assert first in ("MemoryError", value)
        assert again == value
    # Some margin is too small, unless what the call makes is mostly Python
    # objects and their allocator draws on address space reserved beforehand.
    if not (objects_mostly and OBJECTS_RESERVED_AHEAD):
        assert any(first == "MemoryError" for first, _ in results)
