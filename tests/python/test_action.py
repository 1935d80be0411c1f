"""yelv.chain.PermissionLevel and yelv.chain.Action: shapes they are made from, forms, decoding and equality."""

import inspect
import json
import pathlib

import pytest

import yelv
from yelv.abi import ABI
from yelv.chain import Action, PermissionLevel

ALICE = bytes.fromhex("0000000000855c34")
ACTIVE = bytes.fromhex("00000000a8ed3232")
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
TRANSFER_HEX = "0000000000855c340000000000000e3d102700000000000004454f5300000000026869"
TOKEN_ABI = pathlib.Path(__file__).resolve().parents[2] / "src" / "abi" / "builtin" / "eosio.token.json"
HI_ABI = json.dumps({
    "version": "eosio::abi/1.2",
    "structs": [{"name": "hi", "base": "", "fields": [{"name": "user", "type": "name"}]}],
    "actions": [{"name": "hi", "type": "hi"}],
})
INVALID_AUTHORIZATION = "invalid value for PermissionLevel: 23"


def normalization(given, normalized):
    return f'Name not properly normalized (given name: "{given}", normalized: "{normalized}")'


def transfer(authorization=("alice", "active"), data=TRANSFER):
    return Action("eosio.token", "transfer", authorization, data)


class Tuple(tuple):
    pass


class List(list):
    pass


class Text(str):
    pass


# ---- PermissionLevel ----------------------------------------------------------------


def test_level_forms():
    level = PermissionLevel("alice", "active")
    assert str(level) == "alice@active"
    assert repr(level) == "<yelv.PermissionLevel: alice@active>"
    assert bytes(level) == ALICE + ACTIVE
    assert level.actor == "alice" and type(level.actor) is str
    assert level.permission == "active"
    assert PermissionLevel(permission="active", actor=Text("alice")) == level
    assert str(PermissionLevel("", "")) == "@"


@pytest.mark.parametrize("actor, permission, message", [
    ("Alice", "active", normalization("Alice", ".lice")),
    ("alice", "ACTIVE", normalization("ACTIVE", "")),
    ("Alice", "ACTIVE", normalization("Alice", ".lice")),  # the actor first
    ("alice", "abcdefghijklmn", 'Name is longer than 13 characters: "abcdefghijklmn"'),
])
def test_level_rejects_names(actor, permission, message):
    for make in (lambda: PermissionLevel(actor, permission), lambda: PermissionLevel.from_py((actor, permission))):
        with pytest.raises(ValueError) as raised:
            make()
        assert raised.value.args == (message,)


@pytest.mark.parametrize("call, parameter", [
    (lambda: PermissionLevel(5, "active"), "actor"),
    (lambda: PermissionLevel("alice", b"active"), "permission"),
    (lambda: PermissionLevel("alice"), None),
    (lambda: PermissionLevel("alice", "active", "owner"), None),
    (lambda: PermissionLevel("alice", actor="bob"), None),
    (lambda: PermissionLevel.from_py(), None),
    (lambda: PermissionLevel.from_py(1, 2), None),
    (lambda: PermissionLevel.from_py(value=1), None),
])
def test_level_argument_errors(call, parameter):
    with pytest.raises(TypeError, match=f"'{parameter}'" if parameter else None):
        call()


def test_from_py_gives_new_levels():
    level = PermissionLevel("alice", "active")
    for given in (("alice", "active"), Tuple(("alice", Text("active"))), level):
        made = PermissionLevel.from_py(given)
        assert type(made) is PermissionLevel and made == level and made is not level
    assert PermissionLevel.from_py(other=level) == level


@pytest.mark.parametrize("other, message", [
    (["alice", "active"], "Cannot create PermissionLevel from object: ['alice', 'active'] [<class 'list'>]"),
    ("alice@active", "Cannot create PermissionLevel from object: alice@active [<class 'str'>]"),
    (("alice",), "Cannot create PermissionLevel from object: ('alice',) [<class 'tuple'>]"),
    (("alice", "active", "x"), "Cannot create PermissionLevel from object: ('alice', 'active', 'x') [<class 'tuple'>]"),
    (("alice", 5), "Cannot create PermissionLevel from object: ('alice', 5) [<class 'tuple'>]"),
    (None, "Cannot create PermissionLevel from object: None [<class 'NoneType'>]"),
    ({"actor": "alice", "permission": "active"},
     "Cannot create PermissionLevel from object: {'actor': 'alice', 'permission': 'active'} [<class 'dict'>]"),
    (List(["a", "b"]), f"Cannot create PermissionLevel from object: ['a', 'b'] [{List}]"),
])
def test_from_py_refuses_other_shapes(other, message):
    with pytest.raises(ValueError) as raised:
        PermissionLevel.from_py(other)
    assert raised.value.args == (message,)


def test_from_py_passes_on_errors_of_str():
    class Unprintable:
        def __str__(self):
            raise LookupError("no text")

    with pytest.raises(LookupError, match="no text"):
        PermissionLevel.from_py(Unprintable())


@pytest.mark.parametrize("other, equal", [
    (("alice", "active"), True),
    (Tuple(("alice", Text("active"))), True),
    ({"actor": "alice", "permission": "active"}, True),
    ({"permission": "active", "actor": "alice"}, True),
    (PermissionLevel("alice", "active"), True),
    (("alice", "active."), False),
    (("alice.", "active"), False),
    (("alice", "owner"), False),
    (("alice", "\ud800"), False),  # a str without UTF-8 text
    (("alice", "active", "x"), False),
    (["alice", "active"], False),
    ("alice@active", False),
    ({"actor": "alice", "permission": "active", "x": 1}, False),
    ({"actor": "alice"}, False),
    ({"actor": "alice", "perm": "active"}, False),
    ({"actor": "alice", "permission": 5}, False),
    ({"actor": "alice", "permission": "owner"}, False),
    (PermissionLevel("alice", "owner"), False),
    (yelv.Name("alice"), False),
    (None, False),
])
def test_level_equality(other, equal):
    level = PermissionLevel("alice", "active")
    assert (level == other) is equal
    assert (level != other) is (not equal)
    assert (other == level) is equal  # the reflected comparison


def test_level_equality_passes_on_errors_of_the_dict_lookup():
    class Colliding:
        def __hash__(self):
            return hash("actor")

        def __eq__(self, other):
            raise LookupError("no comparison")

    with pytest.raises(LookupError, match="no comparison"):
        PermissionLevel("alice", "active") == {Colliding(): "alice", "permission": "active"}


# ---- Action: construction ---------------------------------------------------------------


@pytest.mark.parametrize("authorization", [
    ("alice", "active"),
    Tuple(("alice", "active")),
    PermissionLevel("alice", "active"),
    [("alice", "active")],
    [PermissionLevel("alice", "active")],
    List([("alice", "active")]),
])
def test_authorization_shapes(authorization):
    action = transfer(authorization)
    assert action.authorization == [PermissionLevel("alice", "active")]
    assert action == transfer()


def test_authorization_lists_keep_their_order():
    action = transfer([("bob", "owner"), PermissionLevel("alice", "active")])
    assert [str(level) for level in action.authorization] == ["bob@owner", "alice@active"]
    assert transfer([]).authorization == []


@pytest.mark.parametrize("authorization, message", [
    (("alice", "ACTIVE"), INVALID_AUTHORIZATION),
    ("alice@active", INVALID_AUTHORIZATION),
    ((PermissionLevel("alice", "active"), PermissionLevel("bob", "active")), INVALID_AUTHORIZATION),
    (None, INVALID_AUTHORIZATION),
    ({"actor": "alice", "permission": "active"}, INVALID_AUTHORIZATION),
    ([("alice", "ACTIVE")], normalization("ACTIVE", "")),
    ([PermissionLevel("alice", "active"), 5], "Cannot create PermissionLevel from object: 5 [<class 'int'>]"),
    ([["alice", "active"]], "Cannot create PermissionLevel from object: ['alice', 'active'] [<class 'list'>]"),
])
def test_authorization_refused(authorization, message):
    with pytest.raises(ValueError) as raised:
        transfer(authorization)
    assert raised.value.args == (message,)


@pytest.mark.parametrize("args, error, text", [
    # The argument types come first, then the authorization, the data's JSON form,
    # the account, the name and last the encoding.
    ((5, "transfer", None, object()), TypeError, "'account'"),
    (("eosio.token", None, None, object()), TypeError, "'name'"),
    (("EOSIO", "transfer", None, object()), ValueError, INVALID_AUTHORIZATION),
    (("EOSIO", "transfer", [], object()), TypeError, "'object' object has no JSON form"),
    (("EOSIO", "transfer", [], {1: 2}), TypeError, "JSON object keys must be str, not 'int'"),
    (("EOSIO", "Transfer", [], {}), ValueError, normalization("EOSIO", "")),
    (("EOSIO", "Transfer", [], b""), ValueError, normalization("EOSIO", "")),
    (("eosio.token", "Transfer", [], {}), ValueError, normalization("Transfer", ".ransfer")),
    (("eosio.token", "Transfer", [], b""), ValueError, normalization("Transfer", ".ransfer")),
    (("eosio.token", "transfer", [], {"from": "alice"}), ValueError,
     "ABI error: encode error: missing field 'to' in input object while processing struct 'transfer'"),
    (("eosio.token", "nosuch", [], {}), ValueError, "ABI error: encode error: unknown ABI type: `nosuch`"),
    (("myaccount", "hi", [], {"user": "alice"}), ValueError, "ABI error: unknown ABI with name: 'myaccount'"),
])
def test_constructor_failures_in_order(args, error, text):
    with pytest.raises(error) as raised:
        Action(*args)
    if error is ValueError:
        assert raised.value.args == (text,)
    else:
        assert text in str(raised.value)


def test_constructor_arguments():
    assert Action(data=TRANSFER, authorization=[], name="transfer", account="eosio.token") == transfer([])
    for call in (lambda: Action("eosio.token", "transfer", []),
                 lambda: Action("eosio.token", "transfer", [], b"", b""),
                 lambda: Action("eosio.token", "transfer", [], b"", account="x"),
                 lambda: Action("eosio.token", "transfer", [], payload=b"")):
        with pytest.raises(TypeError):
            call()


def test_bytes_data_is_taken_as_it_is():
    class Blob(bytes):
        pass

    action = Action("myaccount", "hi", [], Blob(b"\x01\xff"))
    assert action.data == b"\x01\xff" and type(action.data) is bytes
    for decode in (action.decode_data, action.decoded):
        with pytest.raises(ValueError) as raised:
            decode()
        assert raised.value.args == ("unknown ABI with name: 'myaccount'",)


# ---- Action: fields and forms ----------------------------------------------------------------


def test_action_fields_and_forms():
    action = transfer()
    assert action.account == "eosio.token" and action.name == "transfer"
    assert action.data.hex() == TRANSFER_HEX
    assert action.decode_data() == TRANSFER
    assert action.decoded() == {"account": "eosio.token", "name": "transfer",
                                "authorization": [{"actor": "alice", "permission": "active"}], "data": TRANSFER}
    assert list(action.decoded()) == ["account", "name", "authorization", "data"]
    record = action.to_dict()
    assert record == {"account": "eosio.token", "name": "transfer",
                      "authorization": [{"actor": "alice", "permission": "active"}], "data": TRANSFER_HEX}
    assert list(record) == ["account", "name", "authorization", "data"]
    data = bytes.fromhex(TRANSFER_HEX)
    assert bytes(action) == (bytes.fromhex("00a6823403ea3055") + bytes.fromhex("000000572d3ccdcd") + b"\x01"
                             + ALICE + ACTIVE + bytes([len(data)]) + data)
    assert repr(action) == str(action) == "<yelv.Action: eosio.token::transfer(...) [alice@active]>"
    empty = Action("myaccount", "hi", [("a", "b"), ("c", "d")], b"")
    assert repr(empty) == "<yelv.Action: myaccount::hi(...) [a@b, c@d]>"
    assert repr(Action("myaccount", "hi", [], b"")) == "<yelv.Action: myaccount::hi(...) []>"
    assert bytes(empty).hex().endswith("00")  # the empty data's length


def test_getters_give_copies():
    action = transfer()
    levels = action.authorization
    levels.append(PermissionLevel("bob", "active"))
    assert action.authorization == [("alice", "active")]
    assert action.authorization[0] is not action.authorization[0]
    assert action.to_dict() is not action.to_dict()


def test_decode_data_with_abi():
    action = Action("myaccount", "hi", [], ALICE + b"\x99")  # a byte left over is ignored
    hi = ABI(HI_ABI)
    assert action.decode_data_with_abi(hi) == {"user": "alice"}
    assert action.decode_data_with_abi(abi=hi) == {"user": "alice"}
    token = ABI(TOKEN_ABI.read_text(encoding="utf-8"))
    assert transfer().decode_data_with_abi(token) == TRANSFER
    with pytest.raises(ValueError) as raised:
        Action("myaccount", "hi", [], b"\x01").decode_data_with_abi(hi)
    assert str(raised.value).endswith("tried to read 8 byte(s) but only 1 available")
    with pytest.raises(ValueError) as raised:
        Action("myaccount", "bye", [], b"").decode_data_with_abi(hi)
    assert raised.value.args == ("decode error: do not know how to deserialize type: bye",)
    with pytest.raises(TypeError, match="'abi'"):
        action.decode_data_with_abi(TOKEN_ABI.read_text(encoding="utf-8"))
    with pytest.raises(TypeError):
        action.decode_data_with_abi()


def test_decoding_builds_in_proportion_to_its_input():
    # Empty structs take no bytes: a count of a million in three bytes is refused
    # rather than built into a million dicts.
    empties = ABI(json.dumps({
        "version": "eosio::abi/1.2",
        "structs": [{"name": "empty", "base": "", "fields": []},
                    {"name": "many", "base": "", "fields": [{"name": "items", "type": "empty[]"}]}],
        "actions": [{"name": "many", "type": "many"}],
    }))
    with pytest.raises(ValueError) as raised:
        Action("myaccount", "many", [], bytes.fromhex("c0843d")).decode_data_with_abi(empties)
    assert str(raised.value) == ("decode error: more than 1024 values decoded from no bytes for an input of 3 bytes, "
                                 "the last of type `empty`")
    assert Action("myaccount", "many", [], bytes.fromhex("8008")).decode_data_with_abi(empties) == {
        "items": [{}] * 1024}


# ---- Action: equality ------------------------------------------------------------------------


def test_actions_compare_by_value():
    a, b = transfer(), transfer()
    assert a == b and a is not b and not (a != b)
    two = [("alice", "active"), ("bob", "active")]
    assert transfer(two) == transfer(two)
    assert transfer(two) != transfer(list(reversed(two)))
    assert transfer() != transfer(("alice", "owner"))
    assert transfer() != transfer([])
    data = bytearray.fromhex(TRANSFER_HEX)
    data[-1] ^= 1
    assert transfer() != transfer(data=bytes(data))
    assert transfer() == transfer(data=bytes.fromhex(TRANSFER_HEX))
    assert transfer() != Action("eosio.token", "transfer", ("alice", "active"), bytes.fromhex(TRANSFER_HEX) + b"\0")


@pytest.mark.parametrize("other, equal", [
    ({"account": "myaccount", "name": "hi", "authorization": [], "data": "01ff"}, True),
    ({"account": "myaccount", "name": "hi", "authorization": [], "data": "01FF"}, False),
    ({"account": "myaccount", "name": "hi", "authorization": [], "data": "01ff", "x": 1}, False),
    ({"account": "myaccount", "name": "hi", "authorization": [], "data": {}}, False),  # no ABI: not equal
    ({"data": 1}, False),
    ("<yelv.Action: myaccount::hi(...) []>", False),
    (None, False),
])
def test_action_equality_with_other_values(other, equal):
    action = Action("myaccount", "hi", [], b"\x01\xff")
    assert action.to_dict()["data"] == "01ff"
    assert (action == other) is equal
    assert (action != other) is (not equal)
    assert (other == action) is equal


def test_action_equals_its_decoded_form():
    action = transfer()
    assert action == action.decoded() and action == action.to_dict()
    assert action != dict(action.decoded(), data=dict(TRANSFER, memo="other"))
    assert action != dict(action.decoded(), authorization=[])


def test_undecodable_data_equals_no_decoded_dict():
    action = Action("eosio.token", "transfer", [], b"\x01\xff")
    with pytest.raises(ValueError):
        action.decoded()
    assert (action == {"account": "eosio.token", "name": "transfer", "authorization": [], "data": None}) is False
    assert action == {"account": "eosio.token", "name": "transfer", "authorization": [], "data": "01ff"}


def test_action_equality_errors_are_raised():
    action = transfer()
    with pytest.raises(KeyError):
        action == {"account": "eosio.token"}

    class Failing:
        def __eq__(self, other):
            raise LookupError("no comparison")

    with pytest.raises(LookupError, match="no comparison"):
        action == dict(action.decoded(), data=dict(TRANSFER, memo=Failing()))

    class Defaulted(dict):
        def __missing__(self, key):
            return "01ff"

    other = Defaulted(account="myaccount", name="hi", authorization=[])
    assert (Action("myaccount", "hi", [], b"\x01\xff") == other) is False  # "data" is read, the dicts differ


# ---- classes ---------------------------------------------------------------------------------


def test_class_surface():
    assert yelv.chain.__all__[:2] == ["PermissionLevel", "Action"]
    for cls, signature in ((PermissionLevel, "(actor, permission)"),
                           (Action, "(account, name, authorization, data)")):
        assert cls.__module__ == "yelv.chain" and cls.__bases__ == (object,)
        assert str(inspect.signature(cls)) == signature
        with pytest.raises(TypeError):
            class Derived(cls):  # noqa: F841
                pass
    assert str(inspect.signature(PermissionLevel.from_py)) == "(other)"
    for name, params in (("decoded", ["self"]), ("decode_data", ["self"]), ("to_dict", ["self"]),
                         ("__bytes__", ["self"]), ("decode_data_with_abi", ["self", "abi"])):
        assert list(inspect.signature(getattr(Action, name)).parameters) == params
    assert list(inspect.signature(PermissionLevel.__bytes__).parameters) == ["self"]
    assert "__str__" not in Action.__dict__


@pytest.mark.parametrize("value", [PermissionLevel("alice", "active"), transfer()])
def test_objects_are_unhashable_unordered_and_fixed(value):
    with pytest.raises(TypeError):
        hash(value)
    with pytest.raises(TypeError):
        value < value
    with pytest.raises(AttributeError):
        value.anything = 1
    with pytest.raises(AttributeError):
        value.data = b""  # no setters
