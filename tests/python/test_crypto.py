"""yelv.crypto.PrivateKey and PublicKey: text and binary forms, the development key, refusals."""

import hashlib
import inspect
import json
import os
import subprocess
import sys

import pytest

import yelv
from yelv.crypto import PrivateKey, PublicKey

# The chain's well-known development key pair in its several text forms.
DEV_WIF = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3"
DEV_PRIVATE = "PVT_K1_2bfGi9rYsXQSXXTvJbDAPhHLQUojjaNLomdm3cEJ1XTzMqUt3V"
DEV_LEGACY = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV"
DEV_PUBLIC = "PUB_K1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63"
DEV_PUBLIC_R1 = "PUB_R1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5Bpuyty"

ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def key_text(prefix, suffix, data):
    """The text form of key bytes, written independently of the module."""
    payload = data + hashlib.new("ripemd160", data + suffix.encode()).digest()[:4]
    number, digits = int.from_bytes(payload, "big"), ""
    while number:
        number, digit = divmod(number, 58)
        digits = ALPHABET[digit] + digits
    zeros = len(payload) - len(payload.lstrip(b"\0"))
    return f"{prefix}_{suffix}_" + "1" * zeros + digits


DEV_SECRET = bytes(PrivateKey(DEV_PRIVATE))[1:]
PRIVATE_R1 = key_text("PVT", "R1", DEV_SECRET)


def test_module_and_class_properties():
    assert yelv.crypto.__all__ == ["PrivateKey", "PublicKey"]
    for cls in (PrivateKey, PublicKey):
        assert cls.__module__ == "yelv.crypto" and cls.__qualname__ == cls.__name__
        assert str(inspect.signature(cls)) == "(key)"
        assert cls.__bytes__.__text_signature__ == "($self)"
        assert "__init__" not in cls.__dict__
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})
    assert PrivateKey.eosio_dev.__text_signature__ == "()"
    assert str(inspect.signature(PrivateKey.eosio_dev)) == "()"
    assert not hasattr(PublicKey, "eosio_dev")


@pytest.mark.parametrize(
    "given, text, first_byte",
    [
        (DEV_PUBLIC, DEV_PUBLIC, 0),
        (DEV_LEGACY, DEV_PUBLIC, 0),
        (DEV_PUBLIC_R1, DEV_PUBLIC_R1, 1),
    ],
)
def test_public_key_forms(given, text, first_byte):
    key = PublicKey(given)
    assert str(key) == text
    assert repr(key) == f"<yelv.PublicKey: {text}>"
    data = bytes(key)
    assert len(data) == 34 and data[0] == first_byte
    assert bytes(PublicKey(str(key))) == data
    assert key_text("PUB", text[4:6], data[1:]) == text


def test_legacy_and_current_public_texts_hold_the_same_bytes():
    assert bytes(PublicKey(DEV_LEGACY)) == bytes(PublicKey(DEV_PUBLIC))
    assert bytes(PublicKey(DEV_PUBLIC_R1))[1:] == bytes(PublicKey(DEV_PUBLIC))[1:]


@pytest.mark.parametrize(
    "given, text, key_type",
    [
        (DEV_WIF, DEV_PRIVATE, "K1"),
        (DEV_PRIVATE, DEV_PRIVATE, "K1"),
        (PRIVATE_R1, PRIVATE_R1, "R1"),
    ],
)
def test_private_key_forms(given, text, key_type):
    key = PrivateKey(given)
    assert str(key) == text
    assert repr(key) == f"<yelv.PrivateKey: {key_type}>"
    data = bytes(key)
    assert len(data) == 33 and data[0] == (0 if key_type == "K1" else 1)
    assert data[1:] == DEV_SECRET
    assert bytes(PrivateKey(str(key))) == data


def test_representation_never_shows_the_key():
    key = PrivateKey(DEV_WIF)
    for shown in (repr(key), repr([key]), repr({"key": key})):
        assert DEV_PRIVATE not in shown and DEV_WIF not in shown and DEV_PRIVATE[7:20] not in shown


def test_eosio_dev():
    first, second = PrivateKey.eosio_dev(), PrivateKey.eosio_dev()
    assert type(first) is PrivateKey and first is not second
    assert repr(first) == "<yelv.PrivateKey: K1>"
    assert bytes(first) == bytes(second) and bytes(first)[0] == 0
    assert str(first).startswith("PVT_K1_")
    assert bytes(PrivateKey(str(first))) == bytes(first)
    with pytest.raises(TypeError):
        PrivateKey.eosio_dev(1)
    with pytest.raises(TypeError):
        PrivateKey.eosio_dev(key="x")


def test_keys_compare_and_hash_by_identity():
    a, b = PublicKey(DEV_PUBLIC), PublicKey(DEV_PUBLIC)
    assert a != b and not (a == b) and a == a
    assert len({a: 1, b: 2}) == 2
    assert PrivateKey(DEV_WIF) != PrivateKey(DEV_WIF)
    with pytest.raises(TypeError):
        a < b


def test_arguments():
    class Text(str):
        pass

    assert str(PublicKey(key=DEV_PUBLIC)) == DEV_PUBLIC
    assert str(PrivateKey(Text(DEV_WIF))) == DEV_PRIVATE
    for cls in (PublicKey, PrivateKey):
        for bad in (5, None, DEV_PUBLIC.encode()):
            with pytest.raises(TypeError, match="'key'"):
                cls(bad)
        for call in (lambda: cls(), lambda: cls("a", "b"), lambda: cls(text="a"), lambda: cls("a", key="b")):
            with pytest.raises(TypeError):
                call()
        with pytest.raises(UnicodeEncodeError):
            cls("\ud800")


def changed(text, at):
    """The text with one Base58 character replaced by another one."""
    return text[:at] + ("2" if text[at] != "2" else "3") + text[at + 1 :]


@pytest.mark.parametrize(
    "cls, given, message",
    [
        (PublicKey, "PUB_K1_", "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 0"),
        (PublicKey, "EOS", "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 0"),
        (PrivateKey, "", "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 0"),
        (PublicKey, "", "not crypto data: "),
        (PublicKey, "PUB_K2_abc", "not crypto data: PUB_K2_abc"),
        (PublicKey, "pub_k1_abc", "not crypto data: pub_k1_abc"),
        (PublicKey, "PUB_K1_0abc", "error while decoding base58 data: provided string contained invalid character '0' at byte 0"),
        (PublicKey, "PUB_WA_abc", "not implemented"),
        (PrivateKey, "PVT_WA_abc", "not implemented"),
        (PublicKey, key_text("PUB", "K1", bytes(20)), "wrong size for public key, needs to be 33 but is: 20"),
        (PrivateKey, key_text("PVT", "R1", bytes(33)), "wrong size for private key, needs to be 32 but is: 33"),
        (PublicKey, DEV_PRIVATE, "not crypto data: " + DEV_PRIVATE),
        (PublicKey, DEV_WIF, "not crypto data: " + DEV_WIF),
    ],
)
def test_refused_texts(cls, given, message):
    with pytest.raises(ValueError) as error:
        cls(given)
    assert error.value.args == (message,)


@pytest.mark.parametrize("cls, text", [(PublicKey, DEV_PUBLIC), (PublicKey, DEV_LEGACY), (PrivateKey, DEV_PRIVATE),
                                       (PrivateKey, DEV_WIF)])
def test_wrong_checksum(cls, text):
    with pytest.raises(ValueError, match=r"^Hashes don't match: actual: [0-9a-f]{8} - expected: [0-9a-f]{8}$"):
        cls(changed(text, 12))


@pytest.mark.parametrize("given", [DEV_PUBLIC, DEV_PUBLIC_R1, DEV_LEGACY, "PVT_k1_" + DEV_PRIVATE[7:],
                                   "PVT-K1-" + DEV_PRIVATE[7:] + "_"])
def test_private_key_errors_never_show_a_key(given):
    with pytest.raises(ValueError) as error:
        PrivateKey(given)
    assert given[7:20] not in str(error.value)


# An OpenSSL configuration that loads one provider only (so not the default one).
ONE_PROVIDER = """openssl_conf = init
[init]
providers = providers
[providers]
{provider} = chosen
[chosen]
activate = 1
"""
# Each key text as the module makes it, or the exception it raised.
KEYS_SCRIPT = f"""
import json
from yelv.crypto import PrivateKey, PublicKey
def made(cls, text):
    try:
        return str(cls(text))
    except Exception as error:
        return [type(error).__name__, str(error)]
print(json.dumps([made(PublicKey, {DEV_LEGACY!r}), made(PrivateKey, {DEV_WIF!r})]))
"""
MISSING = ["SystemError", "OpenSSL has no digest algorithm of this name in its default provider"]


@pytest.mark.parametrize(
    "provider, public, private",
    [
        ("base", MISSING, MISSING),  # no digests at all
        ("legacy", DEV_PUBLIC, MISSING),  # RIPEMD-160 (public key checksums) without SHA-256 (WIF checksums)
    ],
    ids=["no digest", "RIPEMD-160 alone"],
)
def test_a_digest_that_openssl_lacks_fails_only_the_calls_that_need_it(tmp_path, provider, public, private):
    config = tmp_path / "openssl.cnf"
    config.write_text(ONE_PROVIDER.format(provider=provider))
    run = subprocess.run([sys.executable, "-c", KEYS_SCRIPT], env={**os.environ, "OPENSSL_CONF": str(config)},
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr  # the module imports
    assert json.loads(run.stdout) == [public, private]
