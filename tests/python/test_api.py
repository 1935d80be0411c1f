"""yelv.api.APIClient against a node played by a small HTTP server on 127.0.0.1,
the preset clients, and the conversion of Python objects to JSON and back."""

import collections
import enum
import inspect
import json
import math
import weakref

import pytest

import yelv
from yelv.api import APIClient

from localnode import closed_port, running_node

# ---- the node -------------------------------------------------------------------

GET_INFO = b'{"server_version":"v5","head_block_num":18446744073709551615,"chain_id":"aca3","last_irreversible_block_num":-9223372036854775808,"virtual_block_cpu_limit":0.5,"fork_db_head_block_id":null,"flags":[true,false,{}]}'


@pytest.fixture(scope="module")
def node():
    with running_node(GET_INFO) as node:
        yield node


@pytest.fixture
def client(node):
    node.clear()
    return APIClient(node.endpoint)


# ---- class and presets ----------------------------------------------------------


def test_class_surface():
    assert APIClient.__module__ == "yelv.api" and yelv.api.__all__ == ["APIClient"]
    assert str(inspect.signature(APIClient)) == "(endpoint)"
    a, b = APIClient("http://x"), APIClient("http://x")
    assert str(inspect.signature(a.get)) == "(path)"
    assert str(inspect.signature(a.call)) == "(path, params)"
    assert a != b and len({a, b}) == 2
    with pytest.raises(AttributeError):
        a.endpoint = "y"
    with pytest.raises(TypeError):
        weakref.ref(a)
    with pytest.raises(TypeError):
        class Derived(APIClient):
            pass


@pytest.mark.parametrize(
    "call",
    [
        lambda: APIClient(5),
        lambda: APIClient(),
        lambda: APIClient(b"http://x"),
        lambda: APIClient("a").get(5),
        lambda: APIClient("a").get(),
        lambda: APIClient("a").call("/p"),
        lambda: APIClient("a").call(None, {}),
        lambda: APIClient("a").call("/p", {}, 1),
    ],
)
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()


def test_argument_error_names_the_parameter():
    with pytest.raises(TypeError, match="endpoint"):
        APIClient(1)
    with pytest.raises(TypeError, match="path"):
        APIClient("a").call(1, None)


def test_presets():
    assert yelv.__all__[-4:] == ["__version__", "local", "vaulta", "jungle"]
    expected_local = "http://127.0.0.1:8888"
    assert str(yelv.local) == repr(yelv.local) == f"<yelv.api.APIClient: {expected_local}>"
    for preset in (yelv.vaulta, yelv.jungle):
        assert type(preset) is APIClient
        text = str(preset)
        assert text == repr(preset)
        endpoint = text.removeprefix("<yelv.api.APIClient: ").removesuffix(">")
        scheme, _, host = endpoint.partition("://")
        assert scheme == "https" and host and "/" not in host and ":" not in host
    assert len({yelv.local, yelv.vaulta, yelv.jungle}) == 3


def test_str_and_repr_drop_trailing_slashes():
    client = APIClient("https://node.example///")
    assert str(client) == repr(client) == "<yelv.api.APIClient: https://node.example>"
    assert str(APIClient("")) == "<yelv.api.APIClient: >"


# ---- requests -------------------------------------------------------------------


def test_get_converts_the_reply_in_member_order(node, client):
    info = client.get("/v1/chain/get_info")
    assert list(info) == list(json.loads(GET_INFO))
    assert info == json.loads(GET_INFO)
    assert info["head_block_num"] == 2**64 - 1 and info["last_irreversible_block_num"] == -(2**63)
    assert type(info["virtual_block_cpu_limit"]) is float
    assert info["flags"][0] is True and info["fork_db_head_block_id"] is None
    assert node.requests[-1][:2] == ["GET", "/v1/chain/get_info"]


@pytest.mark.parametrize(
    "body, expected",
    [
        (b"null", None),
        (b" [1, -2, 2.5, 1e300, \"\\ud834\\udd1e\\u00e9\"] ", [1, -2, 2.5, 1e300, "\U0001d11e\u00e9"]),
        (b'{"b": 1, "a": {"z": [], "y": {}}}', {"b": 1, "a": {"z": [], "y": {}}}),
        (b'"text"', "text"),
        (b"1.0", 1.0),
    ],
)
def test_reply_values(node, client, body, expected):
    node.set_reply("/value", 200, body)
    result = client.get("/value")
    assert result == expected and type(result) is type(expected)
    if isinstance(expected, dict):
        assert list(result["a"]) == ["z", "y"]


def test_endpoint_and_path_are_joined_as_given(node):
    client = APIClient(node.endpoint + "///")
    assert client.get("/v1/chain/get_info")["server_version"] == "v5"
    assert node.requests[-1][1] == "/v1/chain/get_info"
    node.set_reply("/v1chain/get_info", 200, b"7")
    assert APIClient(node.endpoint + "/v1").get("chain/get_info") == 7
    assert node.requests[-1][1] == "/v1chain/get_info"


def test_call_posts_pretty_json_and_returns_the_reply(node, client):
    params = {"code": "eosio", "scope": "alice", "limit": 10, "rows": [1, [2, 3]], "json": True}
    assert client.call("/echo", params) == params
    method, path, headers, body = node.requests[-1]
    assert (method, path) == ("POST", "/echo")
    assert headers["Content-Type"] == "application/json; charset=utf-8"
    assert body == json.dumps(params, indent=2)


@pytest.mark.parametrize(
    "status, body, expected",
    [
        (404, b'{"code": 404, "error": {"what": "unknown key", "details": []}}',
         'HTTP error: http status: 404 - error: {"what":"unknown key","details":[]}'),
        (400, b'{"error": "bad"}', 'HTTP error: http status: 400 - error: "bad"'),
        (500, b'{"message": "no error member"}', "HTTP error: http status: 500 - error: null"),
        (599, b"[1]", "HTTP error: http status: 599 - error: null"),
    ],
)
def test_error_status_raises_runtime_error(node, client, status, body, expected):
    node.set_reply("/fail", status, body)
    with pytest.raises(RuntimeError) as get_error:
        client.get("/fail")
    assert str(get_error.value) == expected
    with pytest.raises(RuntimeError) as call_error:
        client.call("/fail", {"a": 1})
    assert str(call_error.value) == expected


@pytest.mark.parametrize("status", [200, 500])
@pytest.mark.parametrize("body", [b"<html>oops</html>", b"", b'{"a": 1} x'])
def test_reply_that_is_not_json_raises_value_error(node, client, status, body):
    node.set_reply("/broken", status, body)
    with pytest.raises(ValueError) as error:
        client.get("/broken")
    assert str(error.value).startswith("JSON error: json: ")
    assert client.get("/v1/chain/get_info")["server_version"] == "v5"  # still usable


def test_unreachable_endpoint_raises_runtime_error(node):
    client = APIClient(f"http://127.0.0.1:{closed_port()}")
    for attempt in (lambda: client.get("/v1/chain/get_info"), lambda: client.call("/echo", [1])):
        with pytest.raises(RuntimeError) as error:
            attempt()
        assert str(error.value).startswith("HTTP error: ")
        assert error.value.__cause__ is None


def test_client_survives_failures(node, client):
    node.set_reply("/fail", 404, b'{"error": 1}')
    for _ in range(3):
        with pytest.raises(RuntimeError):
            client.get("/fail")
        assert client.get("/v1/chain/get_info")["server_version"] == "v5"


# ---- Python objects to JSON and back ------------------------------------------
# Every case goes to the node and back: the node echoes the body that it got.


class Colour(enum.IntEnum):
    RED = 1


class Text(str):
    pass


class Number(float):
    pass


class Mapping(dict):
    def items(self):
        raise AssertionError("the converter reads the dict itself")


Pair = collections.namedtuple("Pair", "left right")


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, None),
        (True, True),
        (False, False),
        (0, 0),
        (-1, -1),
        (2**64 - 1, 2**64 - 1),
        (-(2**63), -(2**63)),
        (1.5, 1.5),
        (1.0, 1.0),
        (1e-7, 1e-7),
        ("", ""),
        ("h\u00e9llo \u2603 \U0001d11e \"quoted\"\n\\", "h\u00e9llo \u2603 \U0001d11e \"quoted\"\n\\"),
        ([], []),
        ({}, {}),
        ((1, "a", (None,)), [1, "a", [None]]),
        ({"b": 1, "a": [{"z": None, "y": 2}]}, {"b": 1, "a": [{"z": None, "y": 2}]}),
        ([True, 1, 1.0], [True, 1, 1.0]),
        (Colour.RED, 1),
        (Text("x"), "x"),
        (Number(2.5), 2.5),
        (Mapping(k="v"), {"k": "v"}),
        (collections.OrderedDict([("z", 1), ("a", 2)]), {"z": 1, "a": 2}),
        (Pair(1, 2), [1, 2]),
    ],
)
def test_conversion_table(client, value, expected):
    result = client.call("/echo", value)
    assert result == expected
    assert repr(result) == repr(expected)  # same types (True is not 1, 1.0 is not 1) and key order


def test_negative_zero_keeps_its_sign(client):
    assert math.copysign(1.0, client.call("/echo", -0.0)) == -1.0


def nested(depth, make):
    value = 0
    for _ in range(depth):
        value = make(value)
    return value


def cyclic_list():
    a = [1]
    a.append([a])
    return a


def cyclic_dict():
    d = {}
    d["self"] = d
    return d


class Opaque:
    pass


@pytest.mark.parametrize(
    "value, cause, text",
    [
        ({1: 2}, TypeError, "JSON object keys must be str, not 'int'"),
        ({"a": [{None: 1}]}, TypeError, "JSON object keys must be str, not 'NoneType'"),
        ({("a",): 1}, TypeError, "JSON object keys must be str, not 'tuple'"),
        ({b"k": 1}, TypeError, "JSON object keys must be str, not 'bytes'"),
        ({1, 2}, TypeError, "'set' object has no JSON form"),
        ([b"bytes"], TypeError, "'bytes' object has no JSON form"),
        (bytearray(b"x"), TypeError, "'bytearray' object has no JSON form"),
        ({"a": Opaque()}, TypeError, "'Opaque' object has no JSON form"),
        (1j, TypeError, "'complex' object has no JSON form"),
        (yelv.Name("eosio"), TypeError, "'yelv.Name' object has no JSON form"),
        (iter([1]), TypeError, "'list_iterator' object has no JSON form"),
        (2**64, OverflowError, None),
        ([-(2**63) - 1], OverflowError, None),
        ({"big": 10**100}, OverflowError, None),
        (nested(128, lambda v: [v]), ValueError, "value nests deeper than 127 levels of lists and dicts (or contains itself)"),
        (nested(128, lambda v: {"k": v}), ValueError, None),
        (nested(128, lambda v: (v,)), ValueError, None),
        (nested(100_000, lambda v: [v]), ValueError, None),
        (cyclic_list(), ValueError, None),
        (cyclic_dict(), ValueError, None),
        # NaN and the infinities are not null: null would stand for an absent value
        (float("nan"), ValueError, "float nan has no JSON form"),
        ({"v": float("inf")}, ValueError, "float inf has no JSON form"),
        ([1.0, -float("inf")], ValueError, "float -inf has no JSON form"),
        ("lone \ud800", UnicodeEncodeError, None),
        ({"\udfff": 1}, UnicodeEncodeError, None),
    ],
)
def test_value_without_json_form_raises_value_error_and_sends_nothing(node, client, value, cause, text):
    with pytest.raises(ValueError) as error:
        client.call("/echo", value)
    assert type(error.value) is ValueError
    assert type(error.value.__cause__) is cause
    assert str(error.value) == str(error.value.__cause__)
    if text is not None:
        assert str(error.value) == text
    if cause is OverflowError:
        assert "out of the range of JSON numbers" in str(error.value)
    assert node.requests == []


@pytest.mark.parametrize("make", [lambda v: [v], lambda v: {"k": v}, lambda v: (v,)])
def test_deepest_accepted_nesting_goes_both_ways(client, make):
    value = nested(127, make)
    expected = json.loads(json.dumps(value))
    assert client.call("/echo", value) == expected
