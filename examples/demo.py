"""The module's main job, end to end: a token transfer encoded under the built-in
eosio.token ABI, a transaction built from it, linked to a node, signed with the
development key, sent, and the node's trace read back.

By default the node is a local stand-in (examples/standin_node.py) started on
127.0.0.1 for this run; it prints what it receives. --url sends to a real node.

Usage: demo.py [--url URL] [--from NAME] [--to NAME] [quantity] [memo]
       (defaults: alice, bob, "1.0000 EOS", "hello from yelv")
"""

import argparse
import contextlib
import json
import os
import pathlib
import socket
import subprocess
import sys

import yelv
from yelv.api import APIClient
from yelv.chain import Action, PermissionLevel, Transaction
from yelv.crypto import PrivateKey

STANDIN_NODE = pathlib.Path(__file__).resolve().with_name("standin_node.py")


class DemoError(Exception):
    """A step that failed; its text is all the user needs to see."""


def step(title):
    print(f"\n== {title}")


def show_json(label, value):
    print(f"{label}:")
    print(json.dumps(value, indent=2))


@contextlib.contextmanager
def standin_node():
    """The stand-in node, the script a user can also start by hand, in a process of
    its own, serving on a socket made here, so its address is known at once and
    requests queue until it accepts them. It stops when its standard input closes."""
    listening = socket.create_server(("127.0.0.1", 0))
    with listening:
        node = subprocess.Popen(
            [sys.executable, str(STANDIN_NODE), "--listen-fd", str(listening.fileno())],
            pass_fds=(listening.fileno(),), stdin=subprocess.PIPE,
        )
        endpoint = f"http://127.0.0.1:{listening.getsockname()[1]}"
    # Requests to the stand-in go straight to it, whatever proxy the environment names.
    for key in ("no_proxy", "NO_PROXY"):
        os.environ[key] = ",".join(filter(None, [os.environ.get(key), "127.0.0.1"]))
    try:
        yield endpoint
    finally:
        node.stdin.close()
        try:
            node.wait(timeout=10)
        except subprocess.TimeoutExpired:
            node.kill()
            node.wait()


def member(value, key):
    """value[key] for a dict, else None: a node's reply may have any shape."""
    return value.get(key) if isinstance(value, dict) else None


def members(value, key):
    """value[key] when it is a list, else an empty list."""
    found = member(value, key)
    return found if isinstance(found, list) else []


def action_trace_lines(trace, depth=0):
    act = member(trace, "act")
    authorization = " ".join(f"{member(level, 'actor')}@{member(level, 'permission')}"
                             for level in members(act, "authorization"))
    line = (f"{'  ' * depth}{member(act, 'account')}::{member(act, 'name')} [{authorization}]"
            f" on {member(trace, 'receiver')}")
    console = member(trace, "console")
    lines = [line + (f", console: {json.dumps(console)}" if console else "")]
    if depth == 0:  # newer nodes list inline actions flat; older ones nest them (one level is shown)
        for inline in members(trace, "inline_traces"):
            lines += action_trace_lines(inline, 1)
    return lines


def trace_lines(reply):
    """What the node's reply to push_transaction tells: the id, the receipt and each action's trace."""
    processed = member(reply, "processed")
    if processed is None:
        return [f"reply: {json.dumps(reply)}"]
    receipt = member(processed, "receipt")
    lines = [
        f"transaction id: {member(reply, 'transaction_id')}",
        f"block {member(processed, 'block_num')}, status {member(receipt, 'status')}, "
        f"cpu {member(receipt, 'cpu_usage_us')} us, net {member(receipt, 'net_usage_words')} words",
    ]
    for trace in members(processed, "action_traces"):
        lines += action_trace_lines(trace)
    return lines


def run(args, url):
    step("the transfer action, encoded under the built-in eosio.token ABI")
    transfer = {"from": args.sender, "to": args.recipient, "quantity": args.quantity, "memo": args.memo}
    try:
        action = Action("eosio.token", "transfer", [PermissionLevel(args.sender, "active")], transfer)
    except ValueError as error:
        raise DemoError(f"cannot encode the transfer: {error}") from None
    print(f"action:  {action!r}")
    print(f"args:    {json.dumps(transfer)}")
    print(f"data:    {action.data.hex()}  ({len(action.data)} bytes)")
    print(f"decoded: {json.dumps(action.decode_data())}")

    step('a transaction built from it: Transaction({"actions": [action.to_dict()]})')
    transaction = Transaction({"actions": [action.to_dict()]})
    print(f"transaction: {transaction!r}")

    step(f"linked to the node at {url}")
    try:
        transaction.link(APIClient(url))
    except RuntimeError as error:
        raise DemoError(f"cannot link the transaction to the node at {url}: {error}") from None
    print(f"expiration {transaction.expiration}, ref_block_num {transaction.ref_block_num}, "
          f"ref_block_prefix {transaction.ref_block_prefix}")

    step("signed with the development key (a private key that is publicly known: for test chains only)")
    try:
        signed = transaction.sign(PrivateKey.eosio_dev())
    except ValueError as error:
        raise DemoError(f"cannot sign the transaction: {error}") from None
    show_json("signed transaction", signed.to_dict())

    step("sent to /v1/chain/push_transaction")
    try:
        reply = signed.send()
    except RuntimeError as error:
        raise DemoError(f"the node did not take the transaction: {error}") from None

    step("the trace the node sent back")
    for line in trace_lines(reply):
        print(line)
    failure = member(member(reply, "processed"), "except")
    if failure:
        raise DemoError(f"the node refused the transaction: {json.dumps(failure)}")


def parse_args(argv):
    parser = argparse.ArgumentParser(description="A token transfer built, linked, signed and sent with yelv.")
    parser.add_argument("quantity", nargs="?", default="1.0000 EOS", help='the amount (default "1.0000 EOS")')
    parser.add_argument("memo", nargs="?", default="hello from yelv", help="the transfer's memo")
    parser.add_argument("--url", help="a node's endpoint (default: a stand-in node started on 127.0.0.1)")
    parser.add_argument("--from", dest="sender", default="alice", help="the sending account (default alice)")
    parser.add_argument("--to", dest="recipient", default="bob", help="the receiving account (default bob)")
    return parser.parse_args(argv[1:])


def main(argv):
    sys.stdout.reconfigure(line_buffering=True)
    args = parse_args(argv)
    print(f"yelv {yelv.__version__}")
    try:
        if args.url:
            run(args, args.url)
        else:
            with standin_node() as url:
                run(args, url)
    except DemoError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
