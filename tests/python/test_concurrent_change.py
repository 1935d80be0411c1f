"""Threads build actions and transactions from lists and dicts that other
threads change at the same time (append, delete, replace, clear). Every call
returns a value or raises a Python exception; none crashes the process. On the
free-threaded interpreter the changes land in the middle of the module's reads;
with the interpreter lock they land between them. In a fresh process, so that
a crash fails the test instead of ending pytest."""

import json
import os
import random
import subprocess
import sys
import threading
import time

from yelv.chain import Action, PermissionLevel, Transaction

BUILDERS = 3
CHANGERS = 2
SECONDS_PER_CASE = 1.0
KEY = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV"


class Dict(dict):
    """A dict subclass: the converter reads it, where the fast way gives up on it."""


def fresh_name(r):
    return "".join(r.choice("abcdefghijklmnopqrstuvwxyz12345") for _ in range(r.randint(1, 12)))


def fresh_value(r):
    """A new object each time, so that the one it replaces is freed; of any kind the readers meet."""
    return r.choice([
        lambda: fresh_name(r),
        lambda: f"{r.randint(0, 99999)}.{r.randint(0, 9999):04d} EOS",
        lambda: r.randint(-2**70, 2**70),
        lambda: r.random() * 1e6,
        lambda: [fresh_name(r) for _ in range(r.randint(0, 4))],
        lambda: {"actor": fresh_name(r), "permission": "active"},
        lambda: (fresh_name(r), fresh_name(r)),
        lambda: "\ud800" + fresh_name(r),
        lambda: None,
        lambda: Dict(a=[1]),
    ])()


def change_list(r, items, make):
    """One change of a list: append, delete, replace, replace all, or clear."""
    choice = r.randrange(5)
    if choice == 0:
        items.append(make())
    elif choice == 1:
        del items[r.randrange(len(items))]
    elif choice == 2:
        items[r.randrange(len(items))] = make()
    elif choice == 3:
        items[:] = [make() for _ in range(r.randint(0, 6))]
    else:
        items.clear()


def change_dict(r, members, fill):
    """One change of a dict: set a member to a valid value or another one, delete one,
    or clear it and fill it again. fill gives each key's maker of a valid value."""
    key = r.choice(list(fill) + ["extra"])
    choice = r.randrange(4)
    if choice == 0:
        members[key] = fill[key](r) if key in fill else fresh_value(r)
    elif choice == 1:
        members[key] = fresh_value(r)
    elif choice == 2:
        members.pop(key, None)
    else:
        members.clear()
        members.update({key: make(r) for key, make in fill.items()})


def mostly(make):
    """A maker of valid values that now and then makes any other value."""
    return lambda r: make(r) if r.random() < 0.8 else fresh_value(r)


def level(r):
    return r.choice([lambda: PermissionLevel(fresh_name(r), "active"), lambda: (fresh_name(r), "owner")])()


def level_dict(r):
    return {"actor": fresh_name(r), "permission": "active"}


def quantity(r):
    return f"{r.randint(0, 9999)}.{r.randint(0, 9999):04d} EOS"


TRANSFER = {"from": fresh_name, "to": fresh_name, "quantity": quantity, "memo": fresh_name}


def transfer_data(r):
    return {key: make(r) for key, make in TRANSFER.items()}


def action_dict(r, levels=None):
    return {"account": "eosio.token", "name": "transfer",
            "authorization": levels if levels is not None else [level_dict(r) for _ in range(2)],
            "data": transfer_data(r) if r.random() < 0.8 else r.choice([fresh_value(r), "00ff"])}


# Each case makes the shared containers and gives a change of them and the call that reads them.

def transfer_case(r, data_type):
    data = data_type(transfer_data(r))
    change = lambda r: change_dict(r, data, TRANSFER)
    call = lambda: Action("eosio.token", "transfer", [("alice", "active")], data)
    return change, call


def authorization_case(r):
    levels = [PermissionLevel("alice", "active"), ("bob", "owner")]
    data = transfer_data(r)
    change = lambda r: change_list(r, levels, lambda: mostly(level)(r))
    call = lambda: Action("eosio.token", "transfer", levels, data)
    return change, call


def producers_case(r):
    producers = [fresh_name(r) for _ in range(5)]
    data = {"voter": "alice", "proxy": "", "producers": producers}
    change = lambda r: change_list(r, producers, lambda: mostly(fresh_name)(r))
    call = lambda: Action("eosio", "voteproducer", [("alice", "active")], data)
    return change, call


def keys_case(r):
    keys = [{"key": KEY, "weight": 1}]
    authority = {"threshold": 1, "keys": keys, "accounts": [], "waits": []}
    data = {"creator": "alice", "name": "bob", "owner": authority, "active": authority}
    key = mostly(lambda r: {"key": KEY, "weight": r.randint(0, 65535)})
    fill = {"threshold": lambda r: r.randint(0, 9), "keys": lambda r: keys, "accounts": lambda r: [],
            "waits": lambda r: []}

    def change(r):
        if r.random() < 0.9:
            change_list(r, keys, lambda: key(r))
        else:
            change_dict(r, authority, fill)

    call = lambda: Action("eosio", "newaccount", [("alice", "active")], data)
    return change, call


def transaction_case(r):
    levels = [level_dict(r)]
    actions = [action_dict(r, levels), action_dict(r)]
    context_free = [action_dict(r)]
    tx = {"expiration": "2024-01-01T00:00:00", "ref_block_num": 1, "actions": actions,
          "context_free_actions": context_free}
    fill = {"expiration": lambda r: "2024-01-01T00:00:00", "ref_block_num": lambda r: r.randint(0, 65535),
            "delay_sec": lambda r: r.randint(0, 9), "actions": lambda r: actions,
            "context_free_actions": lambda r: context_free}
    action_fill = {"account": lambda r: "eosio.token", "name": lambda r: "transfer",
                   "authorization": lambda r: levels, "data": transfer_data}

    def change(r):
        which = r.randrange(5)
        if which == 0:
            change_dict(r, tx, fill)
        elif which == 1:
            change_list(r, actions, lambda: mostly(action_dict)(r))
        elif which == 2:
            change_list(r, context_free, lambda: mostly(lambda r: action_dict(r, levels))(r))
        elif which == 3:
            change_list(r, levels, lambda: mostly(level_dict)(r))
        else:
            for action in list(actions):
                if isinstance(action, dict):
                    change_dict(r, action, action_fill)

    call = lambda: Transaction(tx)
    return change, call


CASES = {
    "transfer data": lambda r: transfer_case(r, dict),
    "transfer data, a dict subclass": lambda r: transfer_case(r, Dict),
    "authorization list": authorization_case,
    "producers list in the data": producers_case,
    "keys list in an authority": keys_case,
    "transaction": transaction_case,
}


def run_case(make_case):
    """Builders call while changers change, for a while; what each call did."""
    r = random.Random(1)
    change, call = make_case(r)
    stop = threading.Event()
    start = threading.Barrier(BUILDERS + CHANGERS)
    returned, raised, failed = [0], [0], []

    def build():
        try:
            start.wait()
            while not stop.is_set():
                try:
                    call()
                    returned[0] += 1
                except Exception:  # noqa: BLE001 - any Python exception is a fair answer
                    raised[0] += 1
        except BaseException as error:  # noqa: BLE001 - reported by the parent
            failed.append(repr(error))

    def changer(seed):
        own = random.Random(seed)
        try:
            start.wait()
            while not stop.is_set():
                try:
                    change(own)
                except (IndexError, ValueError):  # the other changer emptied the list meanwhile
                    pass
        except BaseException as error:  # noqa: BLE001 - reported by the parent
            failed.append(repr(error))

    threads = [threading.Thread(target=build) for _ in range(BUILDERS)]
    threads += [threading.Thread(target=changer, args=(seed,)) for seed in range(CHANGERS)]
    for thread in threads:
        thread.start()
    time.sleep(SECONDS_PER_CASE)
    stop.set()
    for thread in threads:
        thread.join()
    return {"calls": returned[0] + raised[0], "returned": returned[0], "failed": failed}


def child():
    """In the fresh process: each case in turn."""
    sys.setswitchinterval(1e-6)  # with the interpreter lock, switch threads as often as it can
    print(json.dumps({name: run_case(make_case) for name, make_case in CASES.items()}))


def test_calls_survive_their_arguments_changing():
    here = os.path.dirname(os.path.abspath(__file__))
    script = f"import sys; sys.path.insert(0, {here!r}); import test_concurrent_change; test_concurrent_change.child()"
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, f"exit {done.returncode}: {done.stderr[-2000:]}"
    results = json.loads(done.stdout)
    for name, result in results.items():
        assert result["failed"] == [], name
        # Each case did get calls through, some of them to a value.
        assert result["calls"] > 0 and result["returned"] > 0, (name, result)
