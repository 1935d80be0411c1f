import inspect
import json

import pytest

import yelv
from yelv.abi import ABI

HI_ABI = json.dumps({
    "version": "eosio::abi/1.2",
    "structs": [{"name": "hi", "base": "", "fields": [{"name": "user", "type": "name"}]}],
    "actions": [{"name": "hi", "type": "hi"}],
})


def test_repr_shows_the_debug_form_and_str_equals_it():
    abi = ABI(HI_ABI)
    expected = ('<yelv.abi.ABI: ABI { typedefs: {}, structs: {"hi": Struct { name: "hi", base: "", '
                'fields: [Field { name: "user", type_: "name" }] }}, actions: {hi: "hi"}, tables: {}, '
                'variants: {}, action_results: {} }>')
    assert repr(abi) == expected
    assert str(abi) == expected


def test_version_alone_builds_empty_maps():
    abi = ABI(abi_definition='{"version": "eosio::abi/1.1"}')
    assert repr(abi).count("{}") == 6


@pytest.mark.parametrize("text, message", [
    ('{"version": "eosio::abi/2.0"}', 'unsupported ABI version: "eosio::abi/2.0"'),
    ("{}", "cannot deserialize ABIDefinition from JSON: missing field `version` at line 1 column 2"),
    ("", "cannot deserialize ABIDefinition from JSON: EOF while parsing a value at line 1 column 0"),
])
def test_invalid_definitions_raise_value_error_with_the_chain(text, message):
    with pytest.raises(ValueError) as raised:
        ABI(text)
    assert str(raised.value) == message


def test_class_surface():
    assert inspect.signature(ABI) == inspect.Signature(
        [inspect.Parameter("abi_definition", inspect.Parameter.POSITIONAL_OR_KEYWORD)])
    assert ABI.__module__ == "yelv.abi"
    assert yelv.abi.__all__ == ["ABI"]
    with pytest.raises(TypeError, match="abi_definition"):
        ABI(5)
    with pytest.raises(TypeError):
        class Sub(ABI):  # noqa: F841
            pass
    a, b = ABI(HI_ABI), ABI(HI_ABI)
    assert a != b and len({a, b}) == 2  # identity equality and hashing


def test_published_abis_build():
    import pathlib
    builtin = pathlib.Path(__file__).resolve().parents[2] / "src" / "abi" / "builtin"
    for name in ("eosio", "eosio.token", "core.vaulta", "transaction"):
        assert repr(ABI((builtin / f"{name}.json").read_text(encoding="utf-8"))).startswith("<yelv.abi.ABI: ABI {")
