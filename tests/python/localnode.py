"""A node played by a small HTTP server on 127.0.0.1, shared by the tests that talk to a node.

The node runs in a process of its own (a node served from a thread of the test
process works too: requests release the interpreter lock while they wait, see
test_network_wait.py). Tests set its replies and read the requests it got
through paths under "/_control", with urllib (which never uses a proxy here).
"""

import contextlib
import json
import os
import socket
import subprocess
import sys
import urllib.request

SERVER = r"""
import json, sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

replies = {"/v1/chain/get_info": (200, sys.argv[1].encode())}
requests = []

class Handler(BaseHTTPRequestHandler):
    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", 0)))

    def do_GET(self):
        if self.path == "/_control/requests":
            return self.reply(200, json.dumps(requests).encode())
        requests.append(["GET", self.path, dict(self.headers), ""])
        self.reply(*replies.get(self.path, (404, b'{"error":"no such path"}')))

    def do_POST(self):
        body = self.body()
        requests.append(["POST", self.path, dict(self.headers), body.decode("latin-1")])
        if self.path == "/echo":
            return self.reply(200, body)
        self.reply(*replies.get(self.path, (404, b'{"error":"no such path"}')))

    def do_PUT(self):
        replies[self.path.removeprefix("/_control/reply")] = (int(self.headers["X-Status"]), self.body())
        self.reply(200, b"null")

    def do_DELETE(self):
        requests.clear()
        self.reply(200, b"null")

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
"""


class Node:
    """The server process; it answers "/v1/chain/get_info" with `get_info` until told otherwise."""

    def __init__(self, get_info: bytes):
        self.process = subprocess.Popen(
            [sys.executable, "-c", SERVER, get_info.decode()], stdout=subprocess.PIPE, text=True
        )
        self.endpoint = f"http://127.0.0.1:{int(self.process.stdout.readline())}"
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def control(self, method, path, body=None, headers=None):
        request = urllib.request.Request(self.endpoint + path, data=body, method=method, headers=headers or {})
        with self.opener.open(request, timeout=10) as response:
            return json.load(response)

    def set_reply(self, path, status, body):
        self.control("PUT", "/_control/reply" + path, body, {"X-Status": str(status)})

    @property
    def requests(self):
        return self.control("GET", "/_control/requests")

    def clear(self):
        self.control("DELETE", "/_control/requests")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


@contextlib.contextmanager
def no_proxy_for_loopback():
    """Proxies bypassed for 127.0.0.1 while the block runs; the settings are restored after it."""
    saved = {key: os.environ.get(key) for key in ("no_proxy", "NO_PROXY")}
    os.environ["no_proxy"] = os.environ["NO_PROXY"] = "127.0.0.1"
    try:
        yield
    finally:
        for key, value in saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value


@contextlib.contextmanager
def running_node(get_info: bytes):
    """A started node, with proxies bypassed for 127.0.0.1 while it runs."""
    with no_proxy_for_loopback():
        node = Node(get_info)
        try:
            yield node
        finally:
            node.stop()


def closed_port():
    """A port on 127.0.0.1 where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
