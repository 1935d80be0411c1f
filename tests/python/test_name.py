"""yelv.Name: construction, forms, equality and its refusals."""

import pytest

from yelv import Name


@pytest.mark.parametrize(
    "text, hex_bytes",
    [
        ("eosio", "0000000000ea3055"),
        ("", "0000000000000000"),
        ("zzzzzzzzzzzzj", "ffffffffffffffff"),
        ("eosio.token", "00a6823403ea3055"),
        ("............1", "0100000000000000"),
        (".a", "0000000000008001"),
    ],
)
def test_forms(text, hex_bytes):
    name = Name(text)
    assert bytes(name).hex() == hex_bytes
    assert name.__bytes__() == bytes(name)
    assert str(name) == text
    assert repr(name) == f"<yelv.Name: {text}>"


@pytest.mark.parametrize(
    "text, message",
    [
        ("EOSIO", 'Name not properly normalized (given name: "EOSIO", normalized: "")'),
        ("Eosio", 'Name not properly normalized (given name: "Eosio", normalized: ".osio")'),
        ("a.", 'Name not properly normalized (given name: "a.", normalized: "a")'),
        ("zzzzzzzzzzzzz", 'Name not properly normalized (given name: "zzzzzzzzzzzzz", normalized: "zzzzzzzzzzzzj")'),
        ("é", 'Name not properly normalized (given name: "é", normalized: "")'),
        ("a\x00b", 'Name not properly normalized (given name: "a\x00b", normalized: "a.b")'),
        ("abcdefghijklmn", 'Name is longer than 13 characters: "abcdefghijklmn"'),
        ("ééééééé", 'Name is longer than 13 characters: "ééééééé"'),  # 14 bytes
    ],
)
def test_rejected_text(text, message):
    with pytest.raises(ValueError) as error:
        Name(text)
    assert str(error.value) == message
    assert error.value.args == (message,)


def test_arguments():
    assert Name(name="eosio") == Name("eosio")

    class Text(str):
        pass

    assert Name(Text("alice")) == "alice"
    with pytest.raises(TypeError, match="'name'"):
        Name(5)
    with pytest.raises(TypeError, match="'name'"):
        Name(b"eosio")
    for call in (lambda: Name(), lambda: Name("a", "b"), lambda: Name(text="a"), lambda: Name("a", name="b")):
        with pytest.raises(TypeError):
            call()


class Other:
    pass


@pytest.mark.parametrize(
    "other, equal",
    [
        ("eosio", True),
        (Name("eosio"), True),
        ("eosio.", False),
        ("EOSIO", False),
        ("\ud800", False),  # a str without UTF-8 text
        (Name("eosio.token"), False),
        (0, False),
        (5, False),
        (None, False),
        (b"eosio", False),
        (Other(), False),
    ],
)
def test_equality(other, equal):
    name = Name("eosio")
    assert (name == other) is equal
    assert (other == name) is equal
    assert (name != other) is (not equal)


def test_ne_goes_through_the_other_operands_equality():
    class Loud:
        def __eq__(self, other):
            raise RuntimeError("compared")

    # != asks == with the name first; a name's == never calls the other side.
    assert (Name("a") != Loud()) is True


def test_empty_name_equals_empty_text():
    assert Name("") == ""
    assert Name("") != "."


def test_ordering_and_hash_are_refused():
    a, b = Name("a"), Name("b")
    for compare in (lambda: a < b, lambda: a <= b, lambda: a > b, lambda: a >= b, lambda: a < "b"):
        with pytest.raises(TypeError):
            compare()
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError):
        {a}
