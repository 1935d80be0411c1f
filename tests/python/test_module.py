"""The module as a whole: start-up, submodules, __all__, imports and class properties."""

import importlib
import inspect
import re
import sys
import weakref

import pytest

import yelv

SUBMODULES = ["abi", "api", "chain", "crypto", "time"]
DOC = "A Python module implemented in native code."


# Every module's __all__, in order. Classes, the function and the preset clients
# that are not built yet are left out of the comparison.
ALL = {
    "yelv": SUBMODULES + ["Name", "__version__", "local", "vaulta", "jungle"],
    "yelv.abi": ["ABI"],
    "yelv.api": ["APIClient"],
    "yelv.chain": ["PermissionLevel", "Action", "push_action", "Transaction", "SignedTransaction"],
    "yelv.crypto": ["PrivateKey", "PublicKey"],
    "yelv.time": ["TimePoint", "TimePointSec"],
}


def test_top_level_module():
    assert yelv.__version__ == "0.2.18"
    assert yelv.__doc__ == DOC
    assert yelv.__all__[:7] == SUBMODULES + ["Name", "__version__"]


@pytest.mark.parametrize("module_name", ALL)
def test_all_lists_follow_the_order_of_addition(module_name):
    module = sys.modules[module_name]
    present = [name for name in ALL[module_name] if name in module.__dict__]
    assert module.__dict__.get("__all__", []) == present


@pytest.mark.parametrize("name", SUBMODULES)
def test_submodule_has_short_name_and_dotted_entry(name):
    submodule = getattr(yelv, name)
    assert submodule.__name__ == name
    assert submodule.__doc__ == DOC
    assert sys.modules["yelv." + name] is submodule
    assert importlib.import_module("yelv." + name) is submodule


def test_dotted_imports():
    namespace = {}
    exec("import yelv.chain\nfrom yelv.chain import *\nfrom yelv.time import *\nfrom yelv import *", namespace)
    assert namespace["yelv"].chain is yelv.chain
    assert namespace["Name"] is yelv.Name and namespace["chain"] is yelv.chain
    assert namespace["__version__"] == "0.2.18"


@pytest.fixture
def original_yelv():
    """Puts the first module object back after a test that imports yelv again."""
    saved = {key: value for key, value in sys.modules.items() if key == "yelv" or key.startswith("yelv.")}
    yield saved["yelv"]
    sys.modules.update(saved)


def test_reimport_after_removal_reuses_submodules_and_classes(original_yelv):
    del sys.modules["yelv"]
    del sys.modules["yelv.chain"]
    again = importlib.import_module("yelv")
    assert again is not original_yelv
    assert again.__all__ == original_yelv.__all__ and again.__all__ is not original_yelv.__all__
    assert again.Name is original_yelv.Name
    for name in SUBMODULES:
        assert getattr(again, name) is getattr(original_yelv, name)
        assert sys.modules["yelv." + name] is getattr(original_yelv, name)
    # The submodules were not executed again.
    assert again.chain.__dict__.get("__all__") == original_yelv.chain.__dict__.get("__all__")


def failure_in_sub_interpreter(code):
    """The text of the exception that code raises in a new sub-interpreter, or None.

    The sub-interpreter shares the main one's lock: an isolated one would be refused by
    the interpreter itself, before the module's own check runs."""
    try:
        import _interpreters as interpreters  # 3.13 on
    except ImportError:
        interpreters = pytest.importorskip("_xxsubinterpreters")  # before 3.13
        interpreter = interpreters.create(isolated=False)
        try:
            interpreters.run_string(interpreter, code)
        except interpreters.RunFailedError as error:
            return str(error)
        finally:
            interpreters.destroy(interpreter)
        return None
    interpreter = interpreters.create("legacy")
    try:
        failure = interpreters.run_string(interpreter, code)
    finally:
        interpreters.destroy(interpreter)
    return None if failure is None else failure.formatted


def test_sub_interpreter_is_refused():
    assert failure_in_sub_interpreter("import json") is None
    refusal = failure_in_sub_interpreter("import yelv")
    assert re.search("ImportError.*: yelv does not support sub-interpreters$", refusal)
    assert yelv.Name("eosio") == "eosio"  # still fine in the main interpreter


def test_class_properties():
    Name = yelv.Name
    assert Name.__module__ == "yelv" and Name.__name__ == "Name" and Name.__qualname__ == "Name"
    assert Name.__bases__ == (object,)
    assert Name.__text_signature__ == "(name)"
    assert str(inspect.signature(Name)) == "(name)"
    assert Name.__bytes__.__text_signature__ == "($self)"
    assert list(inspect.signature(Name.__bytes__).parameters) == ["self"]
    assert "__init__" not in Name.__dict__ and "__new__" in Name.__dict__
    assert "__dict__" not in dir(Name) and "__weakref__" not in dir(Name)

    with pytest.raises(TypeError):
        class Derived(Name):
            pass

    name = Name("eosio")
    with pytest.raises(AttributeError):
        name.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(name)
    with pytest.raises(TypeError):
        object.__new__(Name)  # no object without its value
    assert Name.__new__(Name, "eosio") == name


def test_repr_reads_the_class_names_at_each_call():
    Name = yelv.Name
    name = Name("eosio")
    Name.__module__ = "other.place"
    try:
        assert repr(name) == "<other.Name: eosio>"
        Name.__module__ = 7
        with pytest.raises(TypeError):
            repr(name)
    finally:
        Name.__module__ = "yelv"
    assert repr(name) == "<yelv.Name: eosio>"
