// The binding layer in an embedded interpreter: argument binding, the guard,
// the exception boundary and class building, through classes that exist only
// in this test program.

#include "python.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "binding.hpp"
#include "module.hpp"
#include "types/name.hpp"

// This init function is registered under "yelv" in SetUpTestSuite before the interpreter starts,
// so the embedded interpreter can import that module.
PyMODINIT_FUNC PyInit_yelv(void);

namespace yelv::py {
namespace {

// ---- the guard alone ----------------------------------------------------------

TEST(Guard, SharedHoldersCoexistAndExcludeTheExclusiveOne) {
    // The guard is tested on its own here, with no Python object involved.
    Guard guard;
    {
        // These three Access objects leave scope at the end of the block. The exclusive acquire
        // below then succeeds on the same guard, which shows they released their holds.
        Access first, second, writer;
        ASSERT_TRUE(first.acquire(guard, Guard::Mode::Shared));
        ASSERT_TRUE(second.acquire(guard, Guard::Mode::Shared));
        // Any number of shared holders may coexist, but a single one is enough to refuse an
        // exclusive request.
        EXPECT_FALSE(writer.acquire(guard, Guard::Mode::Exclusive));
    }
    Access writer, reader, other_writer;
    ASSERT_TRUE(writer.acquire(guard, Guard::Mode::Exclusive));
    // Once a writer holds the guard, every further request is refused, shared or exclusive.
    EXPECT_FALSE(reader.acquire(guard, Guard::Mode::Shared));
    EXPECT_FALSE(other_writer.acquire(guard, Guard::Mode::Exclusive));
}

TEST(Guard, RefusalTexts) {
    // The text depends on the mode asked for. A shared request can only clash with an exclusive
    // holder, while an exclusive request clashes with any holder.
    EXPECT_EQ(Guard::refusal(Guard::Mode::Shared), "Already mutably borrowed");
    EXPECT_EQ(Guard::refusal(Guard::Mode::Exclusive), "Already borrowed");
}

// ---- test classes -------------------------------------------------------------

struct Probe {
    std::string label;
};

// The dotted name sets both __module__ ("yelv_probe") and __name__ ("Probe"). The signature text
// is what inspect.signature reports as "(label)".
struct PyProbe : Object<Probe> {
    static constexpr FixedString name = "yelv_probe.Probe";
    static constexpr FixedString signature = "Probe(label)";
};

Probe make_probe(std::string_view label) { return Probe{std::string(label)}; }
std::string label_of(const Probe& self) { return self.label; }
std::string probe_repr(const Probe& self) { return "<Probe " + self.label + ">"; }
// A const Probe& makes the binding hold shared access while the callback runs. A refusal raised
// inside the callback reaches the outer Python caller.
Ref call_shared(const Probe&, PyObject* callback) { return Ref::steal(PyObject_CallNoArgs(callback)); }
// A non-const Probe& means exclusive access. The "!" is appended before the callback runs, so a
// call still marks the label even when its callback is refused.
Ref call_exclusive(Probe& self, PyObject* callback) {
    self.label += "!";
    return Ref::steal(PyObject_CallNoArgs(callback));
}
// Taking the other object as const PyProbe& makes the binding check that argument's type and also
// borrow it shared.
bool same_label(const Probe& self, const PyProbe& other) { return self.label == other.value.label; }
// An InvalidName error returned here reaches Python as a ValueError carrying the name's own
// message.
std::expected<std::string, InvalidName> parse_name(const Probe&, std::string_view text) {
    auto name = Name::new_(text);
    if (!name) return std::unexpected(name.error());
    return name->to_string();
}
// This covers the three exception kinds the boundary tells apart: std::bad_alloc, another standard
// exception, and a value of a type that is not an exception.
bool fail(const Probe&, std::string_view kind) {
    if (kind == "memory") throw std::bad_alloc();
    if (kind == "logic") throw std::logic_error("probe failed");
    throw 42;
}
void touch(Probe& self) { self.label += "."; }
// A static method takes no self, and make<PyProbe> wraps a fresh Probe in a new Python object.
Ref twin(std::string_view label) { return make<PyProbe>(Probe{std::string(label)}); }

// Two groups of one class, as separate units would register them.
[[maybe_unused]] const MemberGroup& probe_basics = members<PyProbe>(
    constructor<&make_probe>, getter<"label", &label_of>, str<&label_of>, repr<&probe_repr>);
// This is a second group for the same class. Its members appear on the one Probe type next to
// those of probe_basics.
[[maybe_unused]] const MemberGroup& probe_calls = members<PyProbe>(
    method<"call_shared($self, callback)", &call_shared>, method<"call_exclusive($self, callback)", &call_exclusive>,
    method<"same_label($self, other)", &same_label>, method<"parse_name($self, text)", &parse_name>,
    method<"fail($self, kind)", &fail>, method<"touch($self)", &touch>, static_method<"twin(label)", &twin>);

// A class without a constructor.
struct PyHandle : Object<int> {
    // This class has no constructor group, so Python cannot call the type, and both its __doc__
    // and __text_signature__ are None.
    static constexpr FixedString name = "yelv_probe.Handle";
    static constexpr FixedString signature = "";
};
int handle_value(const int& self) { return self; }
[[maybe_unused]] const MemberGroup& handle_members = members<PyHandle>(getter<"value", &handle_value>);

// A class whose groups define one name twice.
struct PyTwice : Object<int> {
    static constexpr FixedString name = "yelv_probe.Twice";
    static constexpr FixedString signature = "";
};
// The name "value" is defined here as a getter and in the next group as a method. Building PyTwice
// therefore fails.
[[maybe_unused]] const MemberGroup& twice_first = members<PyTwice>(getter<"value", &handle_value>);
[[maybe_unused]] const MemberGroup& twice_second = members<PyTwice>(method<"value($self)", &handle_value>);

// ---- running Python code ------------------------------------------------------

class Embedded : public ::testing::Test {
protected:
    // The early return keeps setup to a single start of the interpreter. AppendInittab has to come
    // before Py_InitializeEx, and the argument 0 skips installing signal handlers.
    static void SetUpTestSuite() {
        if (Py_IsInitialized()) return;
        PyImport_AppendInittab("yelv", &PyInit_yelv);
        Py_InitializeEx(0);
    }

    // Runs the code with the test classes in scope; the traceback on failure, else "".
    static std::string run(const char* code) {
        // Each run gets a fresh globals dict, so no test sees names left behind by another.
        Ref globals = Ref::steal(PyDict_New());
        if (!globals || !put(globals.get(), "Probe", reinterpret_cast<PyObject*>(type_object<PyProbe>()))) {
            return "cannot set up the namespace";
        }
        // Running the checker source defines check in globals, and the borrowed lookup then
        // fetches that function.
        Ref checker = Ref::steal(PyRun_String(kChecker, Py_file_input, globals.get(), globals.get()));
        Ref check = Ref::borrow(PyDict_GetItemString(globals.get(), "check"));
        if (!checker || !check) return "cannot set up the checker";
        // The code goes in as a str and globals as the namespace. check returns either the
        // traceback text or "".
        Ref result = Ref::steal(PyObject_CallFunction(check.get(), "sO", code, globals.get()));
        if (!result) {
            // A null result only means check itself failed, because exceptions from the code are
            // caught inside it.
            PyErr_Print();
            return "the checker failed";
        }
        // The UTF-8 buffer belongs to result. The std::string is built from it before result is
        // released.
        return PyUnicode_AsUTF8(result.get());
    }

    static bool put(PyObject* globals, const char* key, PyObject* value) {
        // PyDict_SetItemString does not take over the reference. The null check stops a failed
        // type build from being stored.
        return value != nullptr && PyDict_SetItemString(globals, key, value) == 0;
    }

    // Catching BaseException also turns SystemExit and KeyboardInterrupt into traceback text
    // instead of letting them escape.
    static constexpr const char* kChecker = R"(
import traceback
def check(code, namespace):
    try:
        exec(code, namespace)
    except BaseException:
        return traceback.format_exc()
    return ""
)";
};

TEST_F(Embedded, EscapedCppExceptionsBecomePythonExceptions) {
    // fail takes a const Probe, so after each thrown exception the label must still be "a".
    EXPECT_EQ(run(R"py(
p = Probe("a")
for kind, kind_of_exception, text in [
        ("memory", MemoryError, ""), ("logic", SystemError, "probe failed"),
        ("other", SystemError, "unknown internal error")]:
    try:
        p.fail(kind)
    except kind_of_exception as e:
        assert str(e) == text, (kind, str(e))
    else:
        raise AssertionError(kind)
assert p.label == "a"
)py"),
              "");
}

TEST_F(Embedded, GuardRefusesConflictingAccessAndRecovers) {
    // Four calls to call_exclusive each add "!" before their callbacks are refused, which gives
    // "a!!!!". The refused touch and the refused inner call_exclusive change nothing. touch then
    // gives "a!!!!." and the last call gives "a!!!!.!".
    EXPECT_EQ(run(R"py(
p = Probe("a")
def refused(call, text):
    try:
        call()
    except RuntimeError as e:
        assert str(e) == text, str(e)
    else:
        raise AssertionError("not refused")

# Shared access while the object is held exclusively: getters, slots, methods, arguments.
refused(lambda: p.call_exclusive(lambda: p.label), "Already mutably borrowed")
refused(lambda: p.call_exclusive(lambda: str(p)), "Already mutably borrowed")
refused(lambda: p.call_exclusive(lambda: p.call_shared(lambda: None)), "Already mutably borrowed")
refused(lambda: p.call_exclusive(lambda: Probe("b").same_label(p)), "Already mutably borrowed")
# Exclusive access while the object is held shared, also as an argument of another call.
refused(lambda: p.call_shared(lambda: p.touch()), "Already borrowed")
refused(lambda: Probe("a").same_label(p) or p.call_shared(lambda: p.call_exclusive(lambda: None)), "Already borrowed")

# Shared inside shared is fine, and every refusal released what it held.
assert p.call_shared(lambda: p.call_shared(lambda: p.label)) == "a!!!!"
p.touch()
assert p.call_exclusive(lambda: 7) == 7 and p.label == "a!!!!.!"
)py"),
              "");
}

TEST_F(Embedded, ArgumentsResultsAndSignatures) {
    // These argument errors follow CPython's own TypeError wording. A subclass of str is accepted
    // where a str parameter is expected.
    EXPECT_EQ(run(R"py(
import inspect
p = Probe(label="x")
assert str(p) == "x" and repr(p) == "<Probe x>" and p.label == "x"
assert p.same_label(Probe("x")) is True and p.same_label(other=Probe("y")) is False
assert p.parse_name("eosio") == "eosio" and p.touch() is None

def type_error(call, text):
    try:
        call()
    except TypeError as e:
        assert str(e) == text, str(e)
    else:
        raise AssertionError(text)
type_error(lambda: p.same_label(5), "same_label() argument 'other' must be Probe, not int")
type_error(lambda: p.same_label(), "same_label() missing required argument 'other' (pos 1)")
type_error(lambda: p.same_label(p, p), "same_label() takes 1 positional argument but 2 were given")
type_error(lambda: p.same_label(p, other=p), "same_label() got multiple values for argument 'other'")
type_error(lambda: p.same_label(others=p), "same_label() got an unexpected keyword argument 'others'")
type_error(lambda: Probe(b"x"), "Probe() argument 'label' must be str, not bytes")
type_error(lambda: p.touch(1), "touch() takes 0 positional arguments but 1 was given")

class Text(str): pass
assert Probe(Text("sub")).label == "sub"
try:
    p.parse_name("a" * 14)
except ValueError as e:
    assert str(e) == 'Name is longer than 13 characters: "aaaaaaaaaaaaaa"', str(e)
else:
    raise AssertionError("no ValueError")

t = Probe.twin(label="t")
assert type(t) is Probe and t.label == "t" and p.twin("u").label == "u"
assert str(inspect.signature(Probe)) == "(label)"
assert str(inspect.signature(Probe.twin)) == "(label)"
assert Probe.call_shared.__text_signature__ == "($self, callback)"
assert Probe.__module__ == "yelv_probe" and Probe.__name__ == "Probe" and Probe.__qualname__ == "Probe"
assert Probe.__dict__["label"].__doc__ is None
)py"),
              "");
}

TEST_F(Embedded, ClassWithoutConstructorCannotBeCalled) {
    ASSERT_NE(type_object<PyHandle>(), nullptr);
    // The handle is made directly, without a constructor. The script reaches its class through
    // type(handle).
    Ref handle = make<PyHandle>(41);
    ASSERT_TRUE(handle);
    Ref globals = Ref::steal(PyDict_New());
    ASSERT_TRUE(put(globals.get(), "handle", handle.get()));
    Ref result = Ref::steal(PyRun_String(R"py(
Handle = type(handle)
assert handle.value == 41 and Handle.__doc__ is None and Handle.__text_signature__ is None
try:
    Handle()
except TypeError:
    pass
else:
    raise AssertionError("made a Handle")
)py",
                                         Py_file_input, globals.get(), globals.get()));
    // PyErr_Print writes the traceback and clears the pending error.
    if (!result) PyErr_Print();
    EXPECT_TRUE(result);
}

std::string echo(std::string_view text) { return std::string(text); }

TEST_F(Embedded, ModuleFunctionsAndAllList) {
    Ref module = Ref::steal(PyModule_New("short"));
    ASSERT_TRUE(module);
    // The module's __all__ lists names in the order they were added, which the script expects as
    // ["echo", "Probe"].
    ASSERT_EQ((add_function<"echo(text)", &echo>(module.get())), 0);
    ASSERT_EQ(add_class<PyProbe>(module.get()), 0);
    Ref globals = Ref::steal(PyDict_New());
    ASSERT_TRUE(put(globals.get(), "module", module.get()));
    Ref result = Ref::steal(PyRun_String(R"py(
import inspect
assert module.__all__ == ["echo", "Probe"]
assert module.echo("x") == "x" and module.echo(text="y") == "y"
assert module.echo.__module__ == "short" and module.echo.__name__ == "echo"
assert str(inspect.signature(module.echo)) == "(text)"
try:
    module.echo(1)
except TypeError as e:
    assert str(e) == "echo() argument 'text' must be str, not int", str(e)
else:
    raise AssertionError("echo(1)")
)py",
                                         Py_file_input, globals.get(), globals.get()));
    if (!result) PyErr_Print();
    EXPECT_TRUE(result);
}

TEST_F(Embedded, MemberDefinedTwiceIsRefusedWhenTheClassIsBuilt) {
    // A failed class build returns nullptr and leaves a SystemError pending. PyErr_Clear keeps
    // that error from leaking into later calls.
    EXPECT_EQ(type_object<PyTwice>(), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_SystemError));
    PyErr_Clear();
}

}  // namespace
}  // namespace yelv::py
