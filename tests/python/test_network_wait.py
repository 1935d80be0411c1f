"""Network calls keep Python alive: while a request waits, other threads run and
signal handlers run; an exception a handler raises ends the request unchanged.
A path never sends a request away from its client's endpoint.

The node here is served from a thread of the test process, which works only
because requests release the interpreter lock while they wait."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from yelv.api import APIClient
from yelv.chain import Transaction, push_action
from yelv.crypto import PrivateKey

from localnode import closed_port, no_proxy_for_loopback

INFO = {
    "chain_id": "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906",
    "head_block_time": "2024-01-01T00:00:00.000",
    "last_irreversible_block_id": "01020304" + "ff" * 28,
}
PROCESSED = {"transaction_id": "0f" * 32, "processed": {"action_traces": []}}
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # connections stay open between requests
    disable_nagle_algorithm = True  # headers and body go out at once

    def do_GET(self):
        self.answer(None)

    def do_POST(self):
        self.answer(json.loads(self.rfile.read(int(self.headers["Content-Length"]))))

    def answer(self, params):
        node = self.server.node
        node.requests.append(self.path)
        if self.path in node.stalled:
            # Accepts the request and never answers, or sends less body than announced.
            if node.short_body:
                self.send_response(200)
                self.send_header("Content-Length", "100")
                self.end_headers()
                self.wfile.write(b'{"a":')
                self.wfile.flush()
            node.holding.set()
            node.release.wait(10)
            self.close_connection = True
            return
        replies = {"/v1/chain/get_info": INFO, "/v1/chain/push_transaction": PROCESSED}
        body = json.dumps(replies.get(self.path, {"path": self.path, "params": params})).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class ThreadNode:
    """A node on 127.0.0.1 served by threads of this process. Requests to the
    paths in `stalled` get no answer until `release` is set; `holding` is set
    once the node holds one."""

    def __init__(self):
        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.node = self
        self.endpoint = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.requests = []
        self.stalled = set()
        self.short_body = False
        self.release = threading.Event()
        self.holding = threading.Event()
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture(scope="module")
def node():
    with no_proxy_for_loopback():
        node = ThreadNode()
        try:
            yield node
        finally:
            node.stop()


@pytest.fixture
def fresh(node):
    node.requests.clear()
    node.stalled = set()
    node.short_body = False
    node.release.clear()
    node.holding.clear()
    yield node
    node.release.set()


def linked(client):
    tx = Transaction({})
    tx.link(client)
    return tx


KEY = PrivateKey.eosio_dev()

# Each of the five network calls: the paths it waits on, and the call, given a
# client, a new transaction and a transaction signed beforehand.
CALLS = {
    "get": ({"/stall"}, lambda c, tx, signed: c.get("/stall")),
    "call": ({"/stall"}, lambda c, tx, signed: c.call("/stall", {"a": [1]})),
    "link": ({"/v1/chain/get_info"}, lambda c, tx, signed: tx.link(c)),
    "send": ({"/v1/chain/push_transaction"}, lambda c, tx, signed: signed.send()),
    "push_action": (
        {"/v1/chain/push_transaction"},
        lambda c, tx, signed: push_action(c, "alice", KEY, "eosio.token", "transfer", TRANSFER),
    ),
}


# The node stays silent, or announces more body than it sends (one call shows that this waits alike).
@pytest.mark.parametrize("name, short_body", [(name, False) for name in CALLS] + [("get", True)])
def test_other_threads_run_while_a_call_waits(fresh, name, short_body):
    stalled, call = CALLS[name]
    client = APIClient(fresh.endpoint)
    signed = linked(client).sign(KEY)
    tx = Transaction({})
    fresh.stalled, fresh.short_body = stalled, short_body
    ticks, seen = [], []

    def ticker():
        # Ticks every 10 ms; the node hangs up after 50 ticks, once it holds the
        # call's request (how soon the call starts is up to the scheduler: under
        # load, a free-threaded interpreter may run this thread for 100 ms first).
        while len(ticks) < 50 or not seen and len(ticks) < 1000:
            time.sleep(0.01)
            ticks.append(time.monotonic())
            if not seen and fresh.holding.is_set():
                # The objects of the waiting call stay guarded: link holds its transaction.
                try:
                    seen.append(len(tx.to_dict()))
                except RuntimeError as error:
                    seen.append(str(error))
        fresh.release.set()

    thread = threading.Thread(target=ticker)
    started = time.monotonic()
    thread.start()
    with pytest.raises((RuntimeError, ValueError)):  # the node hung up
        call(client, tx, signed)
    thread.join()
    # Blocked, the ticker would not tick until the node gave up after 10 s.
    assert sum(t - started < 1.0 for t in ticks) >= 25
    assert seen == ["Already mutably borrowed" if name == "link" else 9]
    fresh.stalled = set()
    assert client.get("/after") == {"path": "/after", "params": None}


@pytest.mark.parametrize("signum, handler", [
    (signal.SIGINT, signal.default_int_handler),
    (signal.SIGALRM, "raise-marker"),
])
def test_a_signal_ends_a_waiting_call_with_its_handlers_exception(fresh, signum, handler):
    client = APIClient(fresh.endpoint)
    fresh.stalled = {"/stall"}
    marker = TimeoutError("from the handler")
    if handler == "raise-marker":
        def handler(*args):
            raise marker
    handled = []
    saved = {s: signal.getsignal(s) for s in (signum, signal.SIGUSR1)}
    signal.signal(signum, handler)
    signal.signal(signal.SIGUSR1, lambda *args: handled.append(time.monotonic()))
    sent = {}

    def send_later(sig, delay):
        time.sleep(delay)
        sent[sig] = time.monotonic()
        os.kill(os.getpid(), sig)

    senders = [threading.Thread(target=send_later, args=a) for a in ((signal.SIGUSR1, 0.2), (signum, 0.5))]
    try:
        for sender in senders:
            sender.start()
        with pytest.raises(BaseException) as caught:
            client.get("/stall")
        raised = time.monotonic()
    finally:
        for sender in senders:
            sender.join()
        for s, previous in saved.items():
            signal.signal(s, previous)
    if signum == signal.SIGINT:
        assert type(caught.value) is KeyboardInterrupt
    else:
        assert caught.value is marker
    assert caught.value.__context__ is None and caught.value.__cause__ is None
    assert raised - sent[signum] < 1.0
    # A handler that raises nothing runs during the wait, and the wait goes on.
    assert len(handled) == 1 and handled[0] - sent[signal.SIGUSR1] < 0.3
    # The abandoned connection is not reused; the client works as before.
    fresh.release.set()
    fresh.stalled = set()
    assert client.get("/v1/chain/get_info") == INFO


def test_threads_share_one_client(fresh):
    client = APIClient(fresh.endpoint)

    def work(t):
        for i in range(25):
            path = f"/t{t}/{i}"
            assert client.call(path, {"t": t, "i": i}) == {"path": path, "params": {"t": t, "i": i}}
            assert client.get(path + "?q")["path"] == path + "?q"

    with ThreadPoolExecutor(8) as pool:
        list(pool.map(work, range(8)))
    assert len(fresh.requests) == 8 * 25 * 2


def test_paths_never_leave_the_endpoint(fresh):
    target = fresh.endpoint.removeprefix("http://")  # 127.0.0.1:port
    closed = f"http://127.0.0.1:{closed_port()}"
    refused = [
        (closed, f"@{target}/x"),
        (closed, f"\\@{target}/x"),
        (closed, f"http://{target}/x"),
        ("http://127.0.0.1", target.removeprefix("127.0.0.1") + "/x"),
        ("http:", f"//{target}/x"),
        ("", f"http://{target}/x"),
    ]
    for endpoint, path in refused:
        client = APIClient(endpoint)
        for call in (lambda: client.get(path), lambda: client.call(path, {})):
            with pytest.raises(ValueError, match=r"^Path error: .* would leave the endpoint: a path may not change"):
                call()
    # The calls with fixed paths fail as usual when the endpoint lets the path name the host.
    with pytest.raises(RuntimeError, match='^network error: cannot get chain info\ndetails: "/v1/chain/get_info" would'):
        Transaction({}).link(APIClient("http:"))
    with pytest.raises(ValueError, match="^network error: cannot get chain info"):
        push_action(APIClient("http:"), "alice", KEY, "eosio.token", "transfer", TRANSFER)
    assert fresh.requests == []
    client = APIClient(fresh.endpoint)
    assert client.get("/v1/chain/get_table_rows?json=true")["path"] == "/v1/chain/get_table_rows?json=true"
    assert client.get("/v1/chain/get_info") == INFO


def test_daemon_threads_waiting_at_exit_let_the_process_end():
    script = """
import socket, threading, time
from yelv.api import APIClient
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)  # connections complete in the backlog and are never answered
client = APIClient("http://127.0.0.1:%d" % listener.getsockname()[1])
for _ in range(4):
    threading.Thread(target=client.get, args=("/stall",), daemon=True).start()
time.sleep(0.3)
"""
    env = dict(os.environ, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
