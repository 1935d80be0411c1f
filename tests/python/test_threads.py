"""Eight threads encoding and decoding different data at once, through the
built-in ABIs, one user ABI they share, raw bytes, Transaction(dict), names and
assets, get what one thread alone gets. They run in a fresh process, so they
also meet every cache of the module on its first use together (and a crash
fails the test instead of ending pytest)."""

import json
import os
import struct
import subprocess
import sys
import threading

from yelv import Name
from yelv.abi import ABI
from yelv.chain import Action, PermissionLevel, Transaction

THREADS = 8
ITEMS = 24  # per thread and pass: enough distinct names and assets to keep replacing cached ones
PASSES = 30
KEY = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV"

USER_ABI_TEXT = json.dumps({
    "version": "eosio::abi/1.2",
    "structs": [
        {"name": "transfer", "base": "", "fields": [
            {"name": "from", "type": "name"}, {"name": "to", "type": "name"},
            {"name": "quantity", "type": "asset"}, {"name": "memo", "type": "string"}]},
        {"name": "transfers", "base": "", "fields": [
            {"name": "items", "type": "transfer[]"}, {"name": "tag", "type": "tag"}]},
    ],
    "variants": [{"name": "tag", "types": ["name", "asset"]}],
})


def name(n):
    """A distinct valid name for each number."""
    letters = "abcdefghijklmnopqrstuvwxyz"
    text = ""
    for _ in range(6):
        n, digit = divmod(n, 26)
        text += letters[digit]
    return text


def asset(n):
    return f"{n // 10000}.{n % 10000:04d} EOS"


def authority(weight):
    return {"threshold": 1, "keys": [{"key": KEY, "weight": weight}], "accounts": [], "waits": []}


def raw_transfer(sender, receiver, amount, memo):
    """eosio.token transfer data written by hand."""
    text = memo.encode()
    return (bytes(Name(sender)) + bytes(Name(receiver)) + struct.pack("<q", amount) + b"\x04EOS\0\0\0\0"
            + bytes([len(text)]) + text)


def work(thread, abi):
    """The results of one pass of a thread, as texts: the same for every pass."""
    out = []
    for i in range(ITEMS):
        n = (thread * ITEMS + i) * 5
        a, b, c = name(n), name(n + 1), name(n + 2)
        amount = thread * 1_000_003 + i * 7919
        levels = [PermissionLevel(a, "active")]
        built = [
            Action("eosio.token", "transfer", levels,
                   {"from": a, "to": b, "quantity": asset(amount), "memo": f"memo {thread} {i}"}),
            Action("eosio", "voteproducer", levels, {"voter": a, "proxy": "", "producers": [b, c]}),
            Action("eosio", "delegatebw", levels, {"from": a, "receiver": b, "stake_net_quantity": asset(amount),
                                                    "stake_cpu_quantity": asset(amount + 1), "transfer": i % 2 == 0}),
            Action("eosio", "newaccount", levels, {"creator": a, "name": b, "owner": authority(i + 1),
                                                  "active": authority(thread + 1)}),
            Action("eosio.token", "transfer", [], raw_transfer(b, c, amount, f"raw {i}")),
        ]
        for action in built:
            out.append(action.data.hex())
            out.append(repr(action.decode_data()))
        items = b"".join(built[0].data for _ in range(3)) + built[4].data
        tag = bytes([i % 2]) + (bytes(Name(c)) if i % 2 == 0 else built[4].data[16:32])
        out.append(repr(Action(a, "transfers", [], bytes([4]) + items + tag).decode_data_with_abi(abi)))
        tx = Transaction({
            "expiration": f"2024-01-01T{thread:02d}:{i:02d}:00", "ref_block_num": n, "ref_block_prefix": amount,
            "actions": [{"account": "eosio.token", "name": "transfer",
                         "authorization": [{"actor": a, "permission": "active"}],
                         "data": {"from": a, "to": c, "quantity": asset(amount), "memo": ""}}],
        })
        out.append(bytes(tx).hex())
        out.append(repr(tx.expiration.to_datetime()))
        out.append(f"{Name(c)} {bytes(Name(c)).hex()} {Name(c) == c}")
    return out


def child():
    """In the fresh process: every thread does its passes after all have started."""
    reference = json.load(sys.stdin)
    sys.setswitchinterval(1e-6)  # with the interpreter lock, switch threads as often as it can
    abi = ABI(USER_ABI_TEXT)
    start = threading.Barrier(THREADS)
    wrong = []
    failed = []

    def run(thread):
        try:
            start.wait()
            for _ in range(PASSES):
                got = work(thread, abi)
                wrong.extend((thread, want, have) for want, have in zip(reference[thread], got) if want != have)
        except BaseException as error:  # noqa: BLE001 - reported by the parent
            failed.append(f"thread {thread}: {error!r}")

    threads = [threading.Thread(target=run, args=(t,)) for t in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(json.dumps({"wrong": wrong[:5], "wrong_count": len(wrong), "failed": failed}))


def test_threads_get_what_one_thread_gets():
    abi = ABI(USER_ABI_TEXT)
    reference = [work(thread, abi) for thread in range(THREADS)]
    here = os.path.dirname(os.path.abspath(__file__))
    script = f"import sys; sys.path.insert(0, {here!r}); import test_threads; test_threads.child()"
    done = subprocess.run([sys.executable, "-c", script], input=json.dumps(reference), capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == {"wrong": [], "wrong_count": 0, "failed": []}
