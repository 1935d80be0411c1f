"""A small stand-in for a chain node, on 127.0.0.1, for the demo.

It answers the two requests a transaction's road needs, "/v1/chain/get_info" and
"/v1/chain/push_transaction", and prints what it received. It checks the shape of
what is pushed and reads the packed transaction's actions back for its trace, but
it keeps no chain: nothing is executed and no signature is verified.

Usage: standin_node.py [--port PORT]     (default 8888, where yelv.local points)
The demo starts it with --listen-fd FD, a socket it already listens on; the node
then stops when its standard input closes, so it never outlives the demo.
"""

import argparse
import datetime
import hashlib
import json
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHAIN_ID = hashlib.sha256(b"yelv stand-in chain").hexdigest()
HEAD_BLOCK = 1000
NAME_CHARS = ".12345abcdefghijklmnopqrstuvwxyz"


def say(text):
    print(f"node | {text}", flush=True)


def compact(text):
    """A JSON text on one line, or the text as it came when it is not JSON."""
    try:
        return json.dumps(json.loads(text))
    except ValueError:
        return text


def block_id(number):
    """A block id as a node forms it: the block number big-endian in the first 4 bytes."""
    return number.to_bytes(4, "big").hex() + hashlib.sha256(str(number).encode()).hexdigest()[8:]


def chain_info():
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    return {
        "server_version": "standin",
        "chain_id": CHAIN_ID,
        "head_block_num": HEAD_BLOCK,
        "last_irreversible_block_num": HEAD_BLOCK - 1,
        "last_irreversible_block_id": block_id(HEAD_BLOCK - 1),
        "head_block_id": block_id(HEAD_BLOCK),
        "head_block_time": now.isoformat(timespec="milliseconds"),
        "head_block_producer": "eosio",
    }


class Reader:
    """Reads the chain's binary form; running past the end raises ValueError."""

    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, size):
        if self.pos + size > len(self.data):
            raise ValueError("packed transaction ends too early")
        chunk = self.data[self.pos:self.pos + size]
        self.pos += size
        return chunk

    def uint(self, size):
        return int.from_bytes(self.take(size), "little")

    def varuint(self):
        value = 0
        for shift in range(0, 35, 7):
            byte = self.uint(1)
            value |= (byte & 0x7F) << shift
            if not byte & 0x80:
                return value
        raise ValueError("varuint32 is too long")

    def name(self):
        value, chars = self.uint(8), []
        for i in range(13):
            chars.append(NAME_CHARS[value & (0x0F if i == 0 else 0x1F)])
            value >>= 4 if i == 0 else 5
        return "".join(reversed(chars)).rstrip(".")


def read_actions(reader):
    actions = []
    for _ in range(reader.varuint()):
        account, name = reader.name(), reader.name()
        authorization = [{"actor": reader.name(), "permission": reader.name()} for _ in range(reader.varuint())]
        data = reader.take(reader.varuint())
        actions.append({"account": account, "name": name, "authorization": authorization, "hex_data": data.hex()})
    return actions


def read_transaction(packed):
    """The packed transaction's header fields and actions, as far as the trace needs them."""
    reader = Reader(packed)
    reader.take(4 + 2 + 4)  # expiration, ref_block_num, ref_block_prefix
    reader.varuint()  # max_net_usage_words
    reader.take(1)  # max_cpu_usage_ms
    reader.varuint()  # delay_sec
    context_free = read_actions(reader)
    return context_free + read_actions(reader)


def trace_of(body):
    """The reply to a pushed transaction: its id (the SHA-256 of the packed transaction) and a trace."""
    if not isinstance(body, dict) or not isinstance(body.get("packed_trx"), str):
        raise ValueError("expected an object with the member packed_trx")
    if not isinstance(body.get("signatures"), list) or not body["signatures"]:
        raise ValueError("the transaction carries no signature")
    packed = bytes.fromhex(body["packed_trx"])
    actions = read_transaction(packed)
    transaction_id = hashlib.sha256(packed).hexdigest()
    traces = [
        {
            "action_ordinal": ordinal,
            "receiver": action["account"],
            "act": action,
            "console": f"stand-in node: {action['account']}::{action['name']} received, not executed",
            "inline_traces": [],
        }
        for ordinal, action in enumerate(actions, start=1)
    ]
    return {
        "transaction_id": transaction_id,
        "processed": {
            "id": transaction_id,
            "block_num": HEAD_BLOCK + 1,
            "receipt": {"status": "executed", "cpu_usage_us": 100, "net_usage_words": (len(packed) + 7) // 8},
            "action_traces": traces,
            "except": None,
        },
    }


def node_error(status, what, detail):
    """An error reply in the shape nodes give."""
    return status, {"code": status, "message": what,
                    "error": {"code": 0, "name": "exception", "what": what, "details": [{"message": detail}]}}


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        say(f"GET {self.path}")
        self.answer(None)

    def do_POST(self):
        length = self.headers.get("Content-Length", "0")
        text = self.rfile.read(int(length) if length.isdigit() else 0).decode("utf-8", "replace")
        say(f"POST {self.path}")
        if text.strip():
            say(f"  {compact(text)}")
        self.answer(text)

    def answer(self, text):
        if self.path == "/v1/chain/get_info":
            status, reply = 200, chain_info()
        elif self.path == "/v1/chain/push_transaction":
            try:
                status, reply = 202, trace_of(json.loads(text or "null"))
            except ValueError as error:
                status, reply = node_error(400, "Invalid transaction", str(error))
            say(f"  -> {status} {reply.get('transaction_id') or reply['error']['details'][0]['message']}")
        else:
            status, reply = node_error(404, "Not Found", f"Unknown Endpoint {self.path}")
        body = json.dumps(reply).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve_on(listening):
    """Serves on a socket that already listens (its address is the caller's business)."""
    server = ThreadingHTTPServer(listening.getsockname(), Handler, bind_and_activate=False)
    server.socket.close()
    server.socket = listening
    server.daemon_threads = True
    return server


def main(argv):
    parser = argparse.ArgumentParser(description="A stand-in chain node on 127.0.0.1 for the demo.")
    parser.add_argument("--port", type=int, default=8888, help="port to listen on (default 8888)")
    parser.add_argument("--listen-fd", type=int, help="serve on this listening socket; stop at end of stdin")
    args = parser.parse_args(argv[1:])
    if args.listen_fd is not None:
        server = serve_on(socket.socket(fileno=args.listen_fd))
        threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    else:
        server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
        say(f"listening on http://127.0.0.1:{server.server_address[1]}")
    with server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
