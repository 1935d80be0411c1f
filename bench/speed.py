"""Speed and memory of the module's main operations, each as a ratio to Python's
json.loads of the same data, measured in this one process.

Each operation and its anchor are timed in alternation (a batch of one, then a
batch of the other), many rounds; a ratio is the median of the per-round
ratios, so drifts of the machine's speed cancel out. The memory figure is read
in a fresh child process: its peak resident size above the start while 10 MB of
transfers decode, over the size of the Python result.

    PYTHONPATH=build /usr/bin/python3.11 bench/speed.py [--rounds N] [--only NAME]
"""

import argparse
import hashlib
import json
import pathlib
import statistics
import subprocess
import sys
import time

import yelv
from yelv.abi import ABI
from yelv.chain import Action, PermissionLevel, Transaction

BUILTIN = pathlib.Path(__file__).resolve().parent.parent / "src" / "abi" / "builtin"
EOSIO_TEXT = (BUILTIN / "eosio.json").read_text("utf-8")
TOKEN_TEXT = (BUILTIN / "eosio.token.json").read_text("utf-8")

AUTH = [PermissionLevel("alice", "active")]
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
DEV_PUBLIC_KEY = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV"


def authority(key):
    return {"threshold": 1, "keys": [{"key": key, "weight": 1}], "accounts": [], "waits": []}


NEWACCOUNT = {"creator": "eosio", "name": "alice", "owner": authority(DEV_PUBLIC_KEY),
              "active": authority(DEV_PUBLIC_KEY)}

# An ABI of our own whose one action holds an array of transfers.
TRANSFERS_ABI_TEXT = json.dumps({
    "version": "eosio::abi/1.2",
    "structs": [
        {"name": "transfer", "base": "", "fields": [
            {"name": "from", "type": "name"}, {"name": "to", "type": "name"},
            {"name": "quantity", "type": "asset"}, {"name": "memo", "type": "string"}]},
        {"name": "transfers", "base": "", "fields": [{"name": "items", "type": "transfer[]"}]},
    ],
    "actions": [{"name": "transfers", "type": "transfers"}],
})


def varuint32(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def transfers_action(count):
    """An action whose data are `count` transfers (a thousand distinct memos, repeated)."""
    distinct = [Action("eosio.token", "transfer", [], dict(TRANSFER, memo=f"memo {i}")).data for i in range(1000)]
    blob = b"".join(distinct[i % 1000] for i in range(count))
    return Action("me", "transfers", [], varuint32(count) + blob)


def ratio(operation, anchor, rounds, batch):
    """Median of per-round time ratios, operation over anchor, timed alternately."""
    ratios, op_times, anchor_times = [], [], []
    for _ in range(rounds):
        start = time.perf_counter_ns()
        for _ in range(batch):
            operation()
        middle = time.perf_counter_ns()
        for _ in range(batch):
            anchor()
        end = time.perf_counter_ns()
        op_times.append((middle - start) / batch)
        anchor_times.append((end - middle) / batch)
        ratios.append((middle - start) / (end - middle))
    return statistics.median(ratios), statistics.median(op_times), statistics.median(anchor_times)


def cases():
    transfer = Action("eosio.token", "transfer", AUTH, TRANSFER)
    transfer_json = json.dumps(TRANSFER)
    tx_dict = {"expiration": "2024-01-01T00:00:00", "ref_block_num": 772, "ref_block_prefix": 218893066,
               "actions": [transfer.to_dict()]}
    tx_json = json.dumps(tx_dict)
    newaccount_json = json.dumps(NEWACCOUNT)
    transfers_abi = ABI(TRANSFERS_ABI_TEXT)
    many = transfers_action(100_000)
    many_json = json.dumps(many.decode_data_with_abi(transfers_abi))
    newaccount_data = Action("eosio", "newaccount", [], Action("eosio", "newaccount", AUTH, NEWACCOUNT).data)
    return [
        ("decode_data() of a transfer", "json.loads of its dict's JSON",
         transfer.decode_data, lambda: json.loads(transfer_json), 2000, 0.5),
        ("Action(eosio.token transfer)", "json.loads of the args' JSON",
         lambda: Action("eosio.token", "transfer", AUTH, TRANSFER), lambda: json.loads(transfer_json), 2000, 0.9),
        ("Action(eosio newaccount), 2 legacy keys", "json.loads of the args' JSON",
         lambda: Action("eosio", "newaccount", AUTH, NEWACCOUNT), lambda: json.loads(newaccount_json), 1000, 1.2),
        ("Transaction(dict) + bytes() + SHA-256", "json.loads of the transaction JSON",
         lambda: hashlib.sha256(bytes(Transaction(tx_dict))).digest(), lambda: json.loads(tx_json), 1000, 0.9),
        ("ABI(text) of eosio (135 KB)", "json.loads of the text",
         lambda: ABI(EOSIO_TEXT), lambda: json.loads(EOSIO_TEXT), 5, 0.45),
        ("ABI(text) of eosio.token (9.5 KB)", "json.loads of the text",
         lambda: ABI(TOKEN_TEXT), lambda: json.loads(TOKEN_TEXT), 100, 0.8),
        ("ABI(text) of eosio + first decode", "json.loads of the text",
         lambda: newaccount_data.decode_data_with_abi(ABI(EOSIO_TEXT)), lambda: json.loads(EOSIO_TEXT), 5, None),
        ("decode of 100,000 transfers", "json.loads of the same value's JSON",
         lambda: many.decode_data_with_abi(transfers_abi), lambda: json.loads(many_json), 1, 0.5),
    ]


def deep_size(value, seen=None):
    """Bytes held by a decoded value: containers, keys and leaves, each object once."""
    seen = set() if seen is None else seen
    if id(value) in seen:
        return 0
    seen.add(id(value))
    size = sys.getsizeof(value)
    if isinstance(value, dict):
        size += sum(deep_size(k, seen) + deep_size(v, seen) for k, v in value.items())
    elif isinstance(value, list):
        size += sum(deep_size(v, seen) for v in value)
    return size


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def peak_rss_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmHWM in /proc/self/status")


def memory_child():
    """Runs in a child: decodes 10 MB of transfers and prints peak-above-start and result size."""
    abi = ABI(TRANSFERS_ABI_TEXT)
    action = transfers_action(10 * 1024 * 1024 // len(Action("eosio.token", "transfer", [], TRANSFER).data))
    with open("/proc/self/clear_refs", "w") as clear:  # reset the peak to the current size
        clear.write("5")
    start = rss_bytes()
    result = action.decode_data_with_abi(abi)
    peak = peak_rss_bytes() - start
    print(json.dumps({"input": len(action.data), "peak": peak, "result": deep_size(result)}))


def memory_ratio():
    out = subprocess.run([sys.executable, __file__, "--memory-child"], check=True, capture_output=True, text=True)
    figures = json.loads(out.stdout)
    return figures["peak"] / figures["result"], figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=31)
    parser.add_argument("--only", default="")
    parser.add_argument("--memory-child", action="store_true")
    args = parser.parse_args()
    if args.memory_child:
        memory_child()
        return
    print(f"yelv {yelv.__version__}, Python {sys.version.split()[0]}; medians of {args.rounds} alternating rounds")
    print(f"{'operation':44} {'anchor':38} {'ratio':>6} {'goal':>6} {'op':>10} {'anchor':>10}")
    for name, anchor_name, operation, anchor, batch, goal in cases():
        if args.only and args.only not in name:
            continue
        operation(), anchor()  # warm up
        value, op_ns, anchor_ns = ratio(operation, anchor, args.rounds, batch)
        goal_text = "-" if goal is None else f"{goal:.2f}"
        print(f"{name:44} {anchor_name:38} {value:6.2f} {goal_text:>6} {op_ns / 1000:8.2f}us {anchor_ns / 1000:8.2f}us")
    if not args.only or "memory" in args.only:
        value, figures = memory_ratio()
        print(f"{'decode 10 MB of transfers: peak memory':44} {'size of the Python result':38} {value:6.2f} "
              f"{1.2:6.2f} {figures['peak'] / 2**20:8.1f}MB {figures['result'] / 2**20:8.1f}MB")


if __name__ == "__main__":
    main()
