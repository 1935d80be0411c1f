"""The module's main job on an embedded default: a token transfer's action data
encoded to the chain's binary form under the built-in eosio.token ABI and
decoded back, with the names involved parsed and packed.

Usage: demo.py [quantity] [memo]   (defaults: "1.0000 EOS", "hello from yelv")
"""

import json
import sys

import yelv
from yelv.chain import Action, PermissionLevel


def main(argv):
    quantity = argv[1] if len(argv) > 1 else "1.0000 EOS"
    memo = argv[2] if len(argv) > 2 else "hello from yelv"
    args = {"from": "alice", "to": "bob", "quantity": quantity, "memo": memo}
    try:
        action = Action("eosio.token", "transfer", [PermissionLevel("alice", "active")], args)
    except ValueError as error:
        print(f"cannot encode the transfer: {error}", file=sys.stderr)
        return 1

    account = yelv.Name("eosio.token")
    print(f"yelv {yelv.__version__}")
    print(f"name:    {account!r}, packed {bytes(account).hex(' ')}")
    print(f"action:  {action!r}")
    print(f"args:    {json.dumps(args)}")
    print(f"data:    {action.data.hex()}  ({len(action.data)} bytes)")
    print(f"decoded: {json.dumps(action.decode_data())}")
    print(f"packed action: {bytes(action).hex()}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
