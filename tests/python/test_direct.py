"""Data encoded and decoded straight from and into Python objects agrees with
converting to JSON first: same bytes, same objects, same exceptions. A dict or
list subclass always goes the converting way, so comparing a value with its
subclassed copy compares the two ways."""

import enum
import gc
import json
import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from yelv.abi import ABI
from yelv.chain import Action, PermissionLevel, Transaction

AUTH = [PermissionLevel("alice", "active")]
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
KEY = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV"
AUTHORITY = {"threshold": 1, "keys": [{"key": KEY, "weight": 1}], "accounts": [], "waits": []}
NEWACCOUNT = {"creator": "eosio", "name": "alice", "owner": AUTHORITY, "active": AUTHORITY}


class Dict(dict):
    pass


class List(list):
    pass


class Text(str):
    pass


class Size(enum.IntEnum):
    K = 1024


def nested(depth):
    value = []
    for _ in range(depth):
        value = [value]
    return value


def itself():
    value = dict(TRANSFER)
    value["self"] = value
    return value


def outcome(make):
    try:
        return "ok", make()
    except Exception as error:  # noqa: BLE001 - the exception is what is compared
        return type(error), str(error)


def subclassed(value):
    if isinstance(value, dict):
        return Dict(value)
    return List(value) if isinstance(value, (list, tuple)) else value


ENCODINGS = [
    ("eosio.token", "transfer", TRANSFER),
    ("eosio.token", "transfer", ["alice", "bob", "1.0000 EOS", "hi"]),
    ("eosio.token", "transfer", ("alice", "bob", "1.0000 EOS", "hi")),
    ("eosio.token", "transfer", {**TRANSFER, "extra": [1, 2.5, None, True, {"x": ["y"]}]}),
    ("eosio.token", "transfer", {Text("from"): "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}),
    ("eosio.token", "transfer", {**TRANSFER, "memo": Text("hi")}),
    ("eosio.token", "create", {"issuer": "alice", "maximum_supply": "100.0000 EOS"}),
    ("eosio.token", "open", {"owner": "alice", "symbol": "4,EOS", "ram_payer": "alice"}),
    ("eosio", "newaccount", NEWACCOUNT),
    ("eosio", "newaccount", {**NEWACCOUNT, "owner": Dict(AUTHORITY)}),
    ("eosio", "buyrambytes", {"payer": "alice", "receiver": "bob", "bytes": Size.K}),
    ("eosio", "buyrambytes", {"payer": "alice", "receiver": "bob", "bytes": 8192}),
    ("eosio", "buyrambytes", {"payer": "alice", "receiver": "bob", "bytes": "0x2000"}),
    ("eosio", "voteproducer", {"voter": "alice", "proxy": "", "producers": ("bob", "carol")}),
    ("eosio", "regproducer2", {"producer": "alice", "url": "", "location": 0, "producer_authority": [
        "block_signing_authority_v0", {"threshold": 1, "keys": [{"key": KEY, "weight": 1}]}]}),
    ("eosio", "setacctcpu", {"account": "alice"}),
    ("eosio", "setacctcpu", {"account": "alice", "cpu_weight": None}),
    ("eosio", "setacctcpu", {"account": "alice", "cpu_weight": -5}),
    ("eosio", "setrexmature", {"sell_matured_rex": True}),
    ("eosio", "setabi", {"account": "alice", "abi": "0A0b"}),
    ("eosio", "setabi", {"account": "alice", "abi": "", "memo": "m"}),
    ("eosio", "deleteauth", ["alice", "owner"]),
    ("eosio", "deleteauth", ["alice", "owner", "bob"]),
    # refused by the encoder
    ("eosio", "setabi", {"account": "alice", "abi": "abc"}),
    ("eosio", "unlinkauth", {"account": "alice", "code": "bob", "type": "x", "authorized_by": "carol",
                             "nosuch": None}),
    ("eosio", "updateauth", {"account": "alice", "permission": "active", "parent": "owner", "auth": [],
                             "authorized_by": "x"}),
    ("eosio.token", "transfer", {**TRANSFER, "quantity": 5}),
    ("eosio.token", "transfer", {**TRANSFER, "quantity": "1.0000 eos"}),
    ("eosio.token", "transfer", {**TRANSFER, "from": "ALICE"}),
    ("eosio.token", "transfer", {"from": "alice"}),
    ("eosio.token", "transfer", ["alice"]),
    ("eosio.token", "transfer", "alice"),
    ("eosio", "buyrambytes", {"payer": "alice", "receiver": "bob", "bytes": -1}),
    ("eosio", "buyrambytes", {"payer": "alice", "receiver": "bob", "bytes": True}),
    ("eosio", "buyrambytes", {"payer": "alice", "receiver": "bob", "bytes": 1.0}),
    ("eosio", "buyrambytes", {"payer": "alice", "receiver": "bob", "bytes": 2**32}),
    ("eosio", "regproducer2", {"producer": "alice", "url": "", "location": 0,
                               "producer_authority": ["nosuch", {}]}),
    ("eosio.token", "nosuchaction", {}),
    ("nosuch", "transfer", TRANSFER),
    # refused by the converter, in members the encoder never reads
    ("eosio.token", "transfer", {**TRANSFER, "extra": object()}),
    ("eosio.token", "transfer", {**TRANSFER, 5: "x"}),
    ("eosio.token", "transfer", {**TRANSFER, "extra": 2**64}),
    ("eosio.token", "transfer", {**TRANSFER, "extra": -2**63 - 1}),
    ("eosio.token", "transfer", {**TRANSFER, "extra": float("nan")}),
    ("eosio.token", "transfer", {**TRANSFER, "extra": float("-inf")}),
    ("eosio.token", "transfer", {**TRANSFER, "extra": "\ud800"}),
    ("eosio.token", "transfer", {**TRANSFER, "extra": nested(600)}),
    ("eosio.token", "transfer", itself()),
]


@pytest.mark.parametrize("account, name, data", ENCODINGS)
def test_action_data_encodes_as_through_json(account, name, data):
    direct = outcome(lambda: Action(account, name, AUTH, data).data)
    assert direct == outcome(lambda: Action(account, name, AUTH, subclassed(data)).data)


def test_encoding_errors_keep_their_order():
    # The converter's error comes before a bad name, the name's before the encoder's.
    with pytest.raises(TypeError):
        Action("ALICE", "transfer", AUTH, {**TRANSFER, "extra": object()})
    with pytest.raises(ValueError, match="Name not properly normalized"):
        Action("ALICE", "transfer", AUTH, {"from": 5})


def transaction(actions=(), **fields):
    return {"expiration": "2024-01-01T00:00:00", "ref_block_num": 772, "ref_block_prefix": 218893066,
            "actions": list(actions), **fields}


def action(**changes):
    return {"account": "eosio.token", "name": "transfer",
            "authorization": [{"actor": "alice", "permission": "active"}], "data": TRANSFER, **changes}


TRANSACTIONS = [
    {},
    transaction([action()]),
    transaction([action(data="0a0b")], context_free_actions=[action(authorization=[])]),
    transaction((action(data="0a0b"), action())),
    transaction([action(authorization=[["alice", "active"]])]),
    transaction([action(authorization=[{"actor": "alice", "permission": "active", "x": 1}])]),
    transaction([action(authorization=[{"permission": "active", "actor": "alice"}])]),
    transaction([action(extra=[1, None])]),
    transaction(max_net_usage_words=5, max_cpu_usage_ms=1, delay_sec=2, transaction_extensions=[[1, "0a0b"]]),
    transaction(ref_block_num="0x10"),
    # refused
    transaction(ref_block_num=70000),
    transaction(expiration="2024-01-01"),
    transaction(foo=1),
    transaction([action(data="zz")]),
    transaction([action(data={"from": "alice"})]),
    transaction([action(name="nosuch")]),
    transaction([action(account="ALICE", data="")]),
    transaction([action(authorization=[{"actor": "ALICE", "permission": "active"}])]),
    transaction([action(authorization=None)]),
    transaction([{"account": "eosio.token", "name": "transfer", "authorization": []}]),
    transaction(["x"]),
    transaction(actions="x"),
    transaction([action(extra=object())]),
    transaction([action(data={**TRANSFER, "extra": float("nan")})]),
]


@pytest.mark.parametrize("tx", TRANSACTIONS)
def test_transactions_read_as_through_json(tx):
    def made(value):
        made = Transaction(value)
        return bytes(made), made.to_dict()

    assert outcome(lambda: made(tx)) == outcome(lambda: made(Dict(tx)))


TRANSFERS_ABI = ABI(json.dumps({
    "version": "eosio::abi/1.2",
    "structs": [
        {"name": "transfer", "base": "", "fields": [
            {"name": "from", "type": "name"}, {"name": "to", "type": "name"},
            {"name": "quantity", "type": "asset"}, {"name": "memo", "type": "string"}]},
        {"name": "transfers", "base": "", "fields": [{"name": "items", "type": "transfer[]"}]},
    ],
    "actions": [{"name": "transfers", "type": "transfers"}],
}))


WIDE_ABI = ABI(json.dumps({
    "version": "eosio::abi/1.2",
    "structs": [{"name": "wide", "base": "", "fields": [
        {"name": "i", "type": "int128"}, {"name": "u", "type": "uint128"}]}],
    "actions": [{"name": "wide", "type": "wide"}],
}))


@pytest.mark.parametrize("i, u", [(-2**127, 0), (2**127 - 1, 2**128 - 1), (-1, 2**64)])
def test_128_bit_integers_decode_to_every_digit(i, u):
    data = i.to_bytes(16, "little", signed=True) + u.to_bytes(16, "little")
    assert Action("me", "wide", [], data).decode_data_with_abi(WIDE_ABI) == {"i": str(i), "u": str(u)}


def test_decoded_dicts_share_their_keys():
    one = Action("eosio.token", "transfer", AUTH, TRANSFER)
    other = Action("eosio.token", "transfer", AUTH, {**TRANSFER, "memo": "other"})
    first, second = one.decode_data(), other.decode_data()
    assert first == TRANSFER and list(first) == list(TRANSFER)
    assert all(a is b for a, b in zip(first, second))
    data = bytes([2]) + one.data + other.data
    items = Action("me", "transfers", [], data).decode_data_with_abi(TRANSFERS_ABI)["items"]
    assert items == [first, second]
    assert list(items[0])[0] is list(items[1])[0]


def test_failed_decodings_leave_nothing_behind():
    # Two transfers claimed, one and a half given: the first is decoded, then the data runs out.
    one = Action("eosio.token", "transfer", AUTH, TRANSFER).data
    broken = Action("me", "transfers", [], bytes([2]) + one + one[:16])
    for _ in range(10):  # caches fill
        with pytest.raises(ValueError, match="stream ended unexpectedly; unable to unpack field 'quantity'"):
            broken.decode_data_with_abi(TRANSFERS_ABI)
    gc.collect()
    before = sys.getallocatedblocks()
    for _ in range(200):
        with pytest.raises(ValueError, match="stream ended unexpectedly; unable to unpack field 'quantity'"):
            broken.decode_data_with_abi(TRANSFERS_ABI)
    gc.collect()
    assert sys.getallocatedblocks() - before < 100  # a leaked dict alone would be 400 blocks


# ---- random values -------------------------------------------------------------------------

FIELD_NAMES = ["from", "to", "quantity", "memo", "creator", "name", "owner", "active", "threshold", "keys",
               "accounts", "waits", "key", "weight", "permission", "actor", "account", "authorization", "data",
               "expiration", "ref_block_num", "actions", "context_free_actions", "transaction_extensions"]

scalars = st.one_of(
    st.none(), st.booleans(), st.integers(min_value=-2**65, max_value=2**65), st.floats(),
    st.sampled_from(["alice", "bob", "eosio", "eosio.token", "1.0000 EOS", "4,EOS", "ALICE", "", "0x10", "5",
                     "2024-01-01T00:00:00", "0a0b", KEY, "\ud800", "active", "transfer"]),
    st.text(max_size=8), st.sampled_from([Text("alice"), Size.K, object()]))
values = st.recursive(scalars, lambda inner: st.one_of(
    st.lists(inner, max_size=4), st.lists(inner, max_size=3).map(tuple),
    st.dictionaries(st.one_of(st.sampled_from(FIELD_NAMES), st.text(max_size=4), st.integers(0, 3)), inner,
                    max_size=5)), max_leaves=20)
near_transfer = st.dictionaries(st.sampled_from(["from", "to", "quantity", "memo", "extra"]),
                                st.one_of(scalars, values), max_size=5)


@settings(max_examples=300, deadline=None, database=None)
@given(account_name=st.sampled_from([("eosio.token", "transfer"), ("eosio", "newaccount"),
                                     ("eosio", "regproducer2"), ("eosio", "setacctcpu")]),
       data=st.one_of(near_transfer, values))
def test_random_action_data_encodes_as_through_json(account_name, data):
    account, name = account_name
    assert outcome(lambda: Action(account, name, AUTH, data).data) == \
        outcome(lambda: Action(account, name, AUTH, subclassed(data)).data)


@settings(max_examples=300, deadline=None, database=None)
@given(tx=st.one_of(values, st.dictionaries(
    st.sampled_from(["expiration", "ref_block_num", "ref_block_prefix", "max_cpu_usage_ms", "delay_sec",
                     "actions", "context_free_actions", "transaction_extensions"]),
    st.one_of(values, st.lists(st.one_of(values, st.fixed_dictionaries(
        {"account": st.sampled_from(["eosio.token", "eosio", "x"]), "name": st.sampled_from(["transfer", "x"]),
         "authorization": st.one_of(values, st.just([{"actor": "alice", "permission": "active"}])),
         "data": st.one_of(values, near_transfer, st.just("0a0b"))})), max_size=2)), max_size=4)))
def test_random_transactions_read_as_through_json(tx):
    def made(value):
        made = Transaction(value)
        return bytes(made), made.to_dict()

    assert outcome(lambda: made(tx)) == outcome(lambda: made(subclassed(tx)))
