"""The operations that the value types' fast paths serve, timed from Python
against json.loads of the same value's JSON text in the same process, the two
interleaved round by round; prints the median of each ratio (yelv / json.loads).

    PYTHONPATH=build /usr/bin/python3.11 bench/value_paths_vs_json_loads.py [rounds]

Run it once with the module of each build to compare them: only the ratios
carry over between runs on a machine whose speed drifts.
"""

import hashlib
import json
import pathlib
import statistics
import sys
import timeit

import yelv
from yelv.abi import ABI
from yelv.chain import Action, PermissionLevel, Transaction

BUILTIN = pathlib.Path(__file__).resolve().parent.parent / "src" / "abi" / "builtin"
AUTH = [PermissionLevel("alice", "active")]
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
KEY = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV"
AUTHORITY = {"threshold": 1, "keys": [{"key": KEY, "weight": 1}], "accounts": [], "waits": []}
NEWACCOUNT = {"creator": "eosio", "name": "alice", "owner": AUTHORITY, "active": AUTHORITY}
TRANSACTION = {"expiration": "2024-01-01T00:02:00.000", "ref_block_num": 772, "ref_block_prefix": 218893066,
               "actions": [{"account": "eosio.token", "name": "transfer",
                            "authorization": [{"actor": "alice", "permission": "active"}], "data": TRANSFER}]}
TOKEN_ABI = (BUILTIN / "eosio.token.json").read_text("utf-8")
EOSIO_ABI = (BUILTIN / "eosio.json").read_text("utf-8")


def cases():
    transfer = Action("eosio.token", "transfer", AUTH, TRANSFER)
    yield "decode_data() of a transfer", transfer.decode_data, json.dumps(TRANSFER)
    yield ("Action(transfer)", lambda: Action("eosio.token", "transfer", AUTH, TRANSFER), json.dumps(TRANSFER))
    yield ("Action(newaccount), 2 legacy keys", lambda: Action("eosio", "newaccount", AUTH, NEWACCOUNT),
           json.dumps(NEWACCOUNT))
    yield ("Transaction + bytes + SHA-256", lambda: hashlib.sha256(bytes(Transaction(TRANSACTION))).digest(),
           json.dumps(TRANSACTION))
    yield "ABI(eosio.token text)", lambda: ABI(TOKEN_ABI), TOKEN_ABI
    yield "ABI(eosio text)", lambda: ABI(EOSIO_ABI), EOSIO_ABI
    yield "yelv.Name(text) vs int(text)", lambda: yelv.Name("eosio.token"), None


def per_call(function, number):
    return min(timeit.repeat(function, number=number, repeat=3)) / number


def main() -> None:
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 11
    print(f"{'operation':<36} {'yelv us':>9} {'anchor us':>10} {'ratio':>7}   (medians of {rounds} rounds)")
    for label, operation, anchor_text in cases():
        anchor = (lambda: int("12345")) if anchor_text is None else (lambda text=anchor_text: json.loads(text))
        number = max(1, int(0.02 / per_call(operation, 3)))
        mine, theirs, ratios = [], [], []
        for _ in range(rounds):
            a = per_call(operation, number)
            b = per_call(anchor, number)
            mine.append(a)
            theirs.append(b)
            ratios.append(a / b)
        print(f"{label:<36} {statistics.median(mine) * 1e6:>9.2f} {statistics.median(theirs) * 1e6:>10.2f} "
              f"{statistics.median(ratios):>7.2f}")


if __name__ == "__main__":
    main()
