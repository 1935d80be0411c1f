"""yelv.chain.Transaction, yelv.chain.SignedTransaction and yelv.chain.push_action,
linked, signed and sent against a node played by a small HTTP server on 127.0.0.1."""

import gc
import inspect
import json
import sys
import weakref

import pytest

import yelv
from yelv.api import APIClient
from yelv.chain import Action, SignedTransaction, Transaction, push_action
from yelv.crypto import PrivateKey
from yelv.time import TimePointSec

from localnode import closed_port, running_node

# ---- the node -------------------------------------------------------------------

CHAIN_ID = "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906"
# Bytes 0 to 3 are 01 02 03 04 and bytes 8 to 11 are 0a 0b 0c 0d.
LIB_ID = "01020304" + "ffffffff" + "0a0b0c0d" + "00" * 20
INFO = {
    "server_version": "v5",
    "chain_id": CHAIN_ID,
    "head_block_time": "2024-01-01T00:00:00.000",
    "last_irreversible_block_id": LIB_ID,
}
LINKED = {"ref_block_num": 772, "ref_block_prefix": 218893066, "expiration": "2024-01-01T00:02:00.000"}
PROCESSED = {
    "transaction_id": "0f" * 32,
    "processed": {"action_traces": [{"console": "hello", "inline_traces": [{"console": ""}]}]},
}

TRANSFER = {
    "account": "eosio.token",
    "name": "transfer",
    "authorization": [{"actor": "alice", "permission": "active"}],
    "data": "01ff",
}
# The development key's secret as an R1 key, which cannot sign.
R1_KEY = "PVT_R1_2bfGi9rYsXQSXXTvJbDAPhHLQUojjaNLomdm3cEJ1XTzRhKUXU"

TRANSFER_ARGS = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}


@pytest.fixture(scope="module")
def node():
    with running_node(json.dumps(INFO).encode()) as node:
        yield node


@pytest.fixture
def client(node):
    node.set_reply("/v1/chain/get_info", 200, json.dumps(INFO).encode())
    node.set_reply("/v1/chain/push_transaction", 202, json.dumps(PROCESSED).encode())
    node.clear()
    return APIClient(node.endpoint)


@pytest.fixture(scope="module")
def key():
    return PrivateKey.eosio_dev()


def linked(client, tx=None):
    transaction = Transaction(tx or {})
    transaction.link(client)
    return transaction


has_action_members = hasattr(yelv.chain, "Action") and hasattr(yelv.chain.Action, "to_dict")


# ---- classes and function -------------------------------------------------------


def test_surface():
    chain = yelv.chain
    assert chain.__all__[-3:] == ["push_action", "Transaction", "SignedTransaction"]
    assert Transaction.__module__ == SignedTransaction.__module__ == "yelv.chain"
    assert push_action.__module__ == "chain" and push_action.__name__ == "push_action"
    assert str(inspect.signature(push_action)) == "(client, actor, signing_key, contract, action, args)"
    assert str(inspect.signature(Transaction)) == "(tx)"
    assert SignedTransaction.__text_signature__ is None and not SignedTransaction.__doc__
    tx = Transaction({})
    signatures = {"link": "(client)", "sign": "(key)", "to_dict": "()", "__bytes__": "()"}
    for name, signature in signatures.items():
        assert str(inspect.signature(getattr(tx, name))) == signature
    assert str(inspect.signature(SignedTransaction.send)) == "(self, /)"
    assert "__str__" not in Transaction.__dict__ and "__str__" not in SignedTransaction.__dict__
    # identity equality and hashing, no attributes of its own, no subclasses
    other = Transaction({})
    assert tx != other and tx == tx and len({tx, other}) == 2
    with pytest.raises(AttributeError):
        tx.ref_block_num = 5
    with pytest.raises(TypeError):
        weakref.ref(tx)
    for cls in (Transaction, SignedTransaction):
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})


@pytest.mark.parametrize("make", [lambda: SignedTransaction(), lambda: SignedTransaction({}),
                                  lambda: SignedTransaction.__new__(SignedTransaction)])
def test_signed_transaction_is_not_constructible(make):
    with pytest.raises(TypeError):
        make()


# ---- construction, fields and forms --------------------------------------------


def test_empty_dict_gives_the_default_transaction():
    tx = Transaction({})
    for field in ("ref_block_num", "ref_block_prefix", "max_net_usage_words", "max_cpu_usage_ms", "delay_sec"):
        assert getattr(tx, field) == 0
    assert tx.actions == [] and tx.context_free_actions == [] and tx.transaction_extensions == []
    assert type(tx.expiration) is TimePointSec and str(tx.expiration) == "1970-01-01T00:00:00.000"
    assert tx.expiration is not tx.expiration
    assert bytes(tx) == bytes(16)
    assert repr(tx) == str(tx) == "<yelv.Transaction: []>"
    with pytest.raises(ValueError) as error:
        tx.sign(PrivateKey.eosio_dev())
    assert str(error.value) == "unlinked transaction: cannot sign transaction"


@pytest.mark.parametrize(
    "tx, exception, text",
    [
        ({"foo": 1}, ValueError, "unknown field: 'foo'"),
        ({"signatures": []}, ValueError, "unknown field: 'signatures'"),
        ("text", ValueError, 'cannot convert field to required target type: cannot convert given variant "text" to type "object"'),
        ([], ValueError, 'cannot convert field to required target type: cannot convert given variant [] to type "object"'),
        ({"ref_block_num": 65536}, ValueError, "cannot convert field to required target type: integer out of range: cannot fit 65536 in a `u16`: out of range integral type conversion attempted"),
        ({"expiration": 5}, ValueError, 'cannot convert field to required target type: cannot convert given variant 5 to type "&str"'),
        ({"expiration": "tomorrow"}, ValueError, "cannot parse date/time: input contains invalid characters"),
        ({"actions": {}}, ValueError, "invalid action: Invalid value: cannot create Vec<Action> from JSON value that is not an array"),
        ({"context_free_actions": [TRANSFER, 5]}, ValueError, None),
        ({"transaction_extensions": [[70000, ""]]}, ValueError, "could not match JSON object to transaction: invalid value: integer `70000`, expected u16 at line 1 column 7"),
        ({"transaction_extensions": [[1]]}, ValueError, "could not match JSON object to transaction: invalid length 1, expected a tuple of size 2 at line 1 column 4"),
        ({1: 2}, TypeError, "JSON object keys must be str, not 'int'"),
        ({"actions": [{**TRANSFER, "data": b"\x01"}]}, TypeError, "'bytes' object has no JSON form"),
        ({"delay_sec": 2**64}, OverflowError, None),
    ],
)
def test_construction_errors(tx, exception, text):
    with pytest.raises(exception) as error:
        Transaction(tx)
    assert type(error.value) is exception
    if text is not None:
        assert str(error.value) == text


def test_argument_errors():
    with pytest.raises(TypeError):
        Transaction()
    with pytest.raises(TypeError):
        Transaction({}, {})
    assert Transaction(tx={"delay_sec": 3}).delay_sec == 3


FULL = {
    "expiration": "2024-01-01T00:00:00",
    "ref_block_num": "0x10",
    "ref_block_prefix": 4294967295,
    "max_net_usage_words": "7",
    "max_cpu_usage_ms": 255,
    "delay_sec": 300,
    "context_free_actions": [{**TRANSFER, "authorization": [], "data": ""}],
    "actions": [TRANSFER, {**TRANSFER, "data": TRANSFER_ARGS}],
    "transaction_extensions": [[1, "0a0b"], [65535, ""]],
}


def test_fields_of_a_full_transaction():
    tx = Transaction(FULL)
    assert str(tx.expiration) == "2024-01-01T00:00:00.000" and tx.expiration == TimePointSec("2024-01-01T00:00:00")
    assert (tx.ref_block_num, tx.ref_block_prefix, tx.max_net_usage_words, tx.max_cpu_usage_ms, tx.delay_sec) == (
        16, 4294967295, 7, 255, 300)
    assert tx.transaction_extensions == [(1, b"\x0a\x0b"), (65535, b"")]
    assert {type(a).__name__ for a in tx.actions + tx.context_free_actions} == {"Action"}
    assert type(tx.actions[0]).__module__ == "yelv.chain"
    record = tx.to_dict()
    assert list(record) == ["expiration", "ref_block_num", "ref_block_prefix", "max_net_usage_words",
                            "max_cpu_usage_ms", "delay_sec", "context_free_actions", "actions",
                            "transaction_extensions"]
    assert record["expiration"] == "2024-01-01T00:00:00.000"
    assert record["transaction_extensions"] == [(1, "0a0b"), (65535, "")]
    assert record["actions"][0] == TRANSFER
    assert record["context_free_actions"] == [{**TRANSFER, "authorization": [], "data": ""}]
    # the dict form makes the same transaction again
    assert bytes(Transaction(record)) == bytes(tx)
    assert Transaction(record).to_dict() == record


def test_binary_form():
    tx = Transaction({"expiration": "2024-01-01T00:00:00", "ref_block_num": 772, "ref_block_prefix": 218893066,
                      "max_net_usage_words": 128, "max_cpu_usage_ms": 1, "delay_sec": 2,
                      "transaction_extensions": [[1, "0a0b"]]})
    assert bytes(tx).hex() == ("80009265" "0403" "0a0b0c0d" "8001" "01" "02" "00" "00" "01" "0100" "02" "0a0b")


def test_repr_shows_the_actions():
    tx = Transaction({"actions": [TRANSFER]})
    assert repr(tx) == str(tx) == "<yelv.Transaction: [Action(eosio.token::transfer [alice@active] data=01ff)]>"


def test_each_read_of_actions_gives_new_objects():
    tx = Transaction({"actions": [TRANSFER]})
    first, second = tx.actions, tx.actions
    assert first is not second and first[0] is not second[0]
    if has_action_members:
        assert first[0] == second[0] and first == second
        assert first[0].to_dict() == TRANSFER and bytes(first[0]) == bytes(second[0])


# ---- link -----------------------------------------------------------------------


def test_link_sets_reference_block_chain_and_expiration(node, client):
    tx = linked(client)
    assert {k: v for k, v in tx.to_dict().items() if k in LINKED} == LINKED
    assert str(tx.expiration) == LINKED["expiration"]
    assert [r[:2] for r in node.requests] == [["GET", "/v1/chain/get_info"]]
    # linking again takes fresh values
    node.set_reply("/v1/chain/get_info", 200, json.dumps(
        {**INFO, "head_block_time": "2025-06-01T12:00:00.000", "last_irreversible_block_id": "00" * 32}).encode())
    assert tx.link(client) is None
    assert (tx.ref_block_num, tx.ref_block_prefix, str(tx.expiration)) == (0, 0, "2025-06-01T12:02:00.000")


@pytest.mark.parametrize(
    "info, text",
    [
        ({**INFO, "last_irreversible_block_id": None}, "Nodeos error: chain info 'last_irreversible_block_id' is not a string"),
        ({k: v for k, v in INFO.items() if k != "last_irreversible_block_id"}, "Nodeos error: chain info 'last_irreversible_block_id' is not a string"),
        ({**INFO, "last_irreversible_block_id": "zz" * 32}, "Nodeos error: chain info 'last_irreversible_block_id' is not an hex value"),
        ({**INFO, "last_irreversible_block_id": LIB_ID[:-2]}, "Nodeos error: chain info 'last_irreversible_block_id' is not an hex value"),
        ({**INFO, "chain_id": 5}, "Nodeos error: chain info 'chain_id' is not a string"),
        ({**INFO, "chain_id": CHAIN_ID[:-1]}, "invalid chain id: " + CHAIN_ID[:-1] + ": "),
        ({**INFO, "head_block_time": []}, "Nodeos error: chain info 'head_block_time' is not a string"),
        ({**INFO, "head_block_time": "yesterday"}, "cannot parse date/time: "),
        ([], "Nodeos error: chain info 'last_irreversible_block_id' is not a string"),
    ],
)
def test_link_fails_on_unusable_chain_info(node, client, info, text):
    node.set_reply("/v1/chain/get_info", 200, json.dumps(info).encode())
    tx = Transaction({"delay_sec": 1})
    with pytest.raises(RuntimeError) as error:
        tx.link(client)
    assert type(error.value) is RuntimeError
    assert str(error.value).startswith(text) and (text.endswith(": ") or str(error.value) == text)
    assert str(tx.expiration) == "1970-01-01T00:00:00.000" and tx.delay_sec == 1
    if "chain_id" in text or "date/time" in text:  # the reference block was set before the failure
        assert (tx.ref_block_num, tx.ref_block_prefix) == (772, 218893066)


@pytest.mark.parametrize(
    "status, body, text",
    [
        (500, b'{"error": "down"}', 'network error: cannot get chain info\ndetails: http status: 500 - error: "down"'),
        (200, b"<html>", "network error: cannot get chain info\ndetails: "),
    ],
)
def test_link_fails_on_error_replies(node, client, status, body, text):
    node.set_reply("/v1/chain/get_info", status, body)
    with pytest.raises(RuntimeError) as error:
        Transaction({}).link(client)
    assert str(error.value).startswith(text)


def test_link_to_an_unreachable_node():
    tx = Transaction({})
    with pytest.raises(RuntimeError) as error:
        tx.link(APIClient(f"http://127.0.0.1:{closed_port()}"))
    assert str(error.value).startswith("network error: cannot get chain info")
    assert tx.to_dict() == Transaction({}).to_dict()


@pytest.mark.parametrize("argument", ["http://127.0.0.1:8888", None, PrivateKey.eosio_dev(), Transaction({})])
def test_link_takes_only_a_client(argument):
    tx = Transaction({"ref_block_num": 3})
    with pytest.raises(TypeError, match="client"):
        tx.link(argument)
    with pytest.raises(TypeError):
        tx.link()
    assert tx.to_dict() == Transaction({"ref_block_num": 3}).to_dict()


@pytest.mark.skipif(sys.version_info >= (3, 12), reason="the collector runs inside native calls only up to 3.11")
def test_link_takes_the_transaction_exclusively(client):
    """A finalizer that the collector runs while to_dict reads the transaction
    tries to link it: the guard refuses, and the transaction stays readable."""
    tx = Transaction({"actions": [TRANSFER] * 20})
    caught = []

    class Linker:
        def __del__(self):
            try:
                tx.link(client)
            except RuntimeError as error:
                caught.append(str(error))

    threshold = gc.get_threshold()
    gc.collect()
    try:
        gc.set_threshold(1)
        for _ in range(50):
            cycle = Linker()
            cycle.self = cycle
            del cycle
            record = tx.to_dict()
            if caught:
                break
    finally:
        gc.set_threshold(*threshold)
    assert caught and set(caught) == {"Already borrowed"}
    assert record["ref_block_num"] == 0 and len(record["actions"]) == 20
    tx.link(client)  # free again once the reading is done
    assert tx.ref_block_num == 772


# ---- sign -----------------------------------------------------------------------


def test_sign_gives_the_signed_record(client, key):
    tx = linked(client)
    signed = tx.sign(key)
    assert type(signed) is SignedTransaction
    record = signed.to_dict()
    assert list(record) == ["signatures", "compression", "packed_context_free_data", "packed_trx"]
    assert len(record["signatures"]) == 1 and record["signatures"][0].startswith("SIG_K1_")
    assert record["compression"] is False and record["packed_context_free_data"] == ""
    assert record["packed_trx"] == bytes(tx).hex() and len(record["packed_trx"]) == 32
    # signing is deterministic and leaves the transaction unchanged
    assert tx.sign(key=key).to_dict() == record
    assert tx.to_dict() == Transaction(tx.to_dict()).to_dict()


def test_signed_repr_shows_the_transaction_without_signatures(node, client, key):
    signed = linked(client, {"actions": [TRANSFER]}).sign(key)
    text = repr(signed)
    assert text == str(signed)
    assert text.startswith("<yelv.SignedTransaction: Transaction { expiration: TimePointSec(1704067320), "
                           "ref_block_num: 772, ref_block_prefix: 218893066, ")
    assert "actions: [Action(eosio.token::transfer [alice@active] data=01ff)]" in text
    assert "chain_id: Some(Checksum256([172, 163, 118," in text
    assert f'client: Some(APIClient {{ endpoint: "{node.endpoint}", ' in text and text.endswith(" }) }>")
    assert "SIG_K1_" not in text and signed.to_dict()["signatures"][0] not in text


def test_signed_transaction_is_a_snapshot(node, client, key):
    tx = linked(client)
    signed = tx.sign(key)
    before = signed.to_dict()
    node.set_reply("/v1/chain/get_info", 200, json.dumps({**INFO, "head_block_time": "2030-01-01T00:00:00"}).encode())
    tx.link(client)
    assert signed.to_dict() == before and tx.sign(key).to_dict() != before


@pytest.mark.parametrize("argument", [None, "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3", APIClient("x")])
def test_sign_takes_only_a_private_key(client, argument):
    tx = linked(client)
    with pytest.raises(TypeError, match="key"):
        tx.sign(argument)


def test_sign_refuses_a_key_that_cannot_sign(client):
    with pytest.raises(ValueError):
        linked(client).sign(PrivateKey(R1_KEY))


def test_first_link_failing_at_head_block_time_leaves_a_transaction_that_cannot_be_sent(node, client, key):
    node.set_reply("/v1/chain/get_info", 200, json.dumps({**INFO, "head_block_time": None}).encode())
    tx = Transaction({})
    with pytest.raises(RuntimeError):
        tx.link(client)
    signed = tx.sign(key)  # the chain id was set before the failure
    with pytest.raises(RuntimeError) as error:
        signed.send()
    assert str(error.value) == "unlinked transaction: cannot send transaction"


# ---- send -----------------------------------------------------------------------


def test_send_posts_the_record_and_returns_the_reply(node, client, key):
    signed = linked(client, {"actions": [TRANSFER]}).sign(key)
    node.clear()
    assert signed.send() == PROCESSED
    assert signed.send() == PROCESSED  # the same transaction again
    requests = node.requests
    assert [r[:2] for r in requests] == [["POST", "/v1/chain/push_transaction"]] * 2
    assert requests[0][3] == requests[1][3]
    assert json.loads(requests[0][3]) == signed.to_dict()
    assert requests[0][2]["Content-Type"] == "application/json; charset=utf-8"


@pytest.mark.parametrize(
    "status, body, text",
    [
        (500, b'{"code": 500, "error": {"what": "boom"}}', 'http status: 500 - error: {"what":"boom"}'),
        (400, b'"bad"', "http status: 400 - error: null"),
        (200, b"not json", None),
    ],
)
def test_send_fails_with_network_error(node, client, key, status, body, text):
    signed = linked(client).sign(key)
    node.set_reply("/v1/chain/push_transaction", status, body)
    with pytest.raises(RuntimeError) as error:
        signed.send()
    compact = json.dumps(signed.to_dict(), separators=(",", ":"))
    message = str(error.value)
    assert message.startswith(f"network error: Could not push transaction: {compact}\ndetails: ")
    if text is not None:
        assert message.split("\ndetails: ", 1)[1].startswith(text)


def test_signed_transaction_keeps_the_client_alive(node, client, key):
    own = APIClient(node.endpoint)  # the fixture's replies, a client of its own
    tx = linked(own)
    signed = tx.sign(key)
    del own, tx
    gc.collect()
    assert signed.send() == PROCESSED


# ---- push_action ----------------------------------------------------------------


def push(client, key, **override):
    arguments = {"client": client, "actor": "alice", "signing_key": key, "contract": "eosio.token",
                 "action": "transfer", "args": TRANSFER_ARGS}
    arguments.update(override)
    return push_action(**arguments)


def test_push_action_links_signs_and_sends(node, client, key):
    assert push(client, key) is None
    requests = node.requests
    assert [r[:2] for r in requests] == [["GET", "/v1/chain/get_info"], ["POST", "/v1/chain/push_transaction"]]
    body = json.loads(requests[1][3])
    expected = Transaction({**LINKED, "actions": [{**TRANSFER, "data": TRANSFER_ARGS}]})
    assert body["packed_trx"] == bytes(expected).hex()
    assert body["signatures"] == expected_signatures(client, key, expected)


def expected_signatures(client, key, tx):
    """The signature of the same transaction linked to the same chain."""
    copy = Transaction(tx.to_dict())
    copy.link(client)
    return copy.sign(key).to_dict()["signatures"]


def test_push_action_by_position(node, client, key):
    assert push_action(client, "alice", key, "eosio.token", "transfer", TRANSFER_ARGS) is None


@pytest.mark.parametrize(
    "status, reply, text",
    [
        (500, {"transaction_id": "ab", "error": {"what": "boom", "details": [{"message": "bang"}]}},
         'Nodeos error: "boom"\n"bang"'),
        (500, {"error": {"what": "assertion failure", "details": []}}, 'Nodeos error: "assertion failure"\nnull'),
        (202, {"transaction_id": "ab", "processed": {"action_traces": [{"console": "x"}]}},
         "Nodeos error: malformed trace"),
        (202, {"processed": {}}, "Nodeos error: malformed trace"),
        (202, 5, "Nodeos error: Unhandled case!! 5"),
        (202, {"a": [1]}, 'Nodeos error: Unhandled case!! {\n  "a": [\n    1\n  ]\n}'),
    ],
)
def test_push_action_raises_the_nodes_error_lines(node, client, key, status, reply, text):
    node.set_reply("/v1/chain/push_transaction", status, json.dumps(reply).encode())
    with pytest.raises(ValueError) as error:
        push(client, key)
    assert type(error.value) is ValueError and str(error.value) == text


@pytest.mark.parametrize(
    "reply",
    [
        {"processed": {"action_traces": []}},
        {"transaction_id": "ab", "processed": {"action_traces": [{"console": "a\nb", "inline_traces": []}]}},
        {"processed": {"action_traces": [{"console": "x", "inline_traces": [{"console": "y"}]}]}, "error": 1},
    ],
)
def test_push_action_accepts_processed_traces(node, client, key, reply):
    node.set_reply("/v1/chain/push_transaction", 202, json.dumps(reply).encode())
    assert push(client, key) is None


@pytest.mark.parametrize(
    "override, text",
    [
        ({"actor": "a" * 14}, 'Name is longer than 13 characters: "' + "a" * 14 + '"'),
        ({"actor": "A", "contract": "B", "action": "C"}, 'Name not properly normalized (given name: "A", normalized: "")'),
        ({"contract": "Bad", "action": "x."}, 'Name not properly normalized (given name: "Bad", normalized: ".ad")'),
        ({"action": "x."}, 'Name not properly normalized (given name: "x.", normalized: "x")'),
        ({"contract": "mycontract"}, "invalid action: ABI error: unknown ABI with name: 'mycontract'"),
        ({"args": {"from": "alice"}}, None),
        ({"args": [1, 2]}, None),
    ],
)
def test_push_action_fails_before_any_request(node, client, key, override, text):
    with pytest.raises(ValueError) as error:
        push(client, key, **override)
    if text is not None:
        assert str(error.value) == text
    else:
        assert str(error.value).startswith("invalid action: ABI error: ")
    assert node.requests == []


@pytest.mark.parametrize(
    "args, exception",
    [({1: 2}, TypeError), ({"memo": b"x"}, TypeError), ({"n": 2**64}, OverflowError), ([{2.5: 1}], TypeError)],
)
def test_push_action_converts_args_before_reading_names(node, client, key, args, exception):
    with pytest.raises(exception):
        push(client, key, actor="NOT VALID", args=args)
    assert node.requests == []


@pytest.mark.parametrize(
    "override, parameter",
    [
        ({"client": "http://127.0.0.1:8888"}, "client"),
        ({"client": None, "actor": 5}, "client"),
        ({"actor": yelv.Name("alice")}, "actor"),
        ({"signing_key": "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3"}, "signing_key"),
        ({"signing_key": yelv.crypto.PublicKey("EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV")}, "signing_key"),
        ({"contract": b"eosio.token", "action": 1}, "contract"),
        ({"action": None}, "action"),
    ],
)
def test_push_action_argument_types(node, client, key, override, parameter):
    with pytest.raises(TypeError, match=parameter):
        push(client, key, **override)
    assert node.requests == []


def test_push_action_argument_binding(client, key):
    with pytest.raises(TypeError):
        push_action(client, "alice", key, "eosio.token", "transfer")
    with pytest.raises(TypeError):
        push_action(client, "alice", key, "eosio.token", "transfer", {}, {})
    with pytest.raises(TypeError):
        push(client, key, memo="x")
    with pytest.raises(TypeError):
        push_action(client, "alice", key, "eosio.token", "transfer", {}, actor="bob")


def test_push_action_raises_link_failures_as_value_error(node, client, key):
    with pytest.raises(ValueError) as error:
        push(APIClient(f"http://127.0.0.1:{closed_port()}"), key)
    assert str(error.value).startswith("network error: cannot get chain info")
    node.set_reply("/v1/chain/get_info", 200, b"{}")
    with pytest.raises(ValueError) as error:
        push(client, key)
    assert str(error.value) == "Nodeos error: chain info 'last_irreversible_block_id' is not a string"


def test_push_action_with_a_key_that_cannot_sign(node, client):
    with pytest.raises(ValueError):
        push(client, PrivateKey(R1_KEY))
    assert [r[:2] for r in node.requests] == [["GET", "/v1/chain/get_info"]]


# ---- floats without a JSON number ---------------------------------------------------


def powerup(exponent):
    return {"args": {"net": {"exponent": exponent}, "cpu": {}}}


def powerup_action(data):
    return {"account": "eosio", "name": "cfgpowerup", "authorization": [], "data": data}


@pytest.mark.parametrize("value, text", [(float("nan"), "nan"), (float("inf"), "inf"), (-float("inf"), "-inf")])
@pytest.mark.parametrize(
    "make",
    [
        lambda v, key: Action("eosio", "cfgpowerup", [], powerup(v)),  # an optional float64
        lambda v, key: Action("eosio.token", "transfer", [], {**TRANSFER_ARGS, "memo": v}),
        lambda v, key: Transaction({"actions": [powerup_action(powerup(v))]}),
        lambda v, key: Transaction({"delay_sec": v}),
        lambda v, key: push_action(APIClient(f"http://127.0.0.1:{closed_port()}"), "alice", key, "eosio",
                                   "cfgpowerup", powerup(v)),
    ],
)
def test_non_finite_floats_have_no_json_form(key, make, value, text):
    with pytest.raises(ValueError) as error:
        make(value, key)
    assert type(error.value) is ValueError
    assert str(error.value) == f"float {text} has no JSON form"


@pytest.mark.parametrize(
    "packed, decoded",
    [("01000000000000f07f", "Infinity"), ("01000000000000f0ff", "-Infinity"), ("01000000000000f87f", "NaN"),
     ("00", None)],
)
def test_non_finite_floats_decode_to_texts_that_encode_back(packed, decoded):
    # net: four absent options, the exponent, three absent options; cpu: eight absent; two absent options
    data = bytes.fromhex("00" * 4 + packed + "00" * 3 + "00" * 8 + "0000")
    action = Action("eosio", "cfgpowerup", [], data)
    args = action.decode_data()["args"]
    assert args["net"]["exponent"] == decoded and args["cpu"]["exponent"] is None
    assert Action("eosio", "cfgpowerup", [], action.decode_data()).data == data
