#pragma once
// Python classes over library values.
//
// A class is a binding struct: the instance layout Object<Value> plus its full
// Python name and text signature (empty for a class without a constructor):
//
//     struct PyName : Object<yelv::Name> {
//         static constexpr FixedString name = "yelv.Name";
//         static constexpr FixedString signature = "Name(name)";
//     };
//
// Its members are declared in groups, each registered with the class at load
// time by a static initialiser; the class object receives every registered
// member when it is built, once per process:
//
//     [[maybe_unused]] const auto& group = members<PyName>(
//         constructor<&make_name>, method<"__bytes__($self)", &name_bytes>,
//         str<&name_text>, common_repr<&name_text>, equality<&name_equals>);
//
// Operations are plain functions. Their parameters follow the text signature:
// std::string_view takes a str (or a str subclass), PyObject* takes any object,
// `const PyX&` takes an object of the class PyX. A method's first parameter is
// the held value: `const Value&` takes the object shared, `Value&` exclusively.
// Results become Python objects as result.hpp describes; a constructor returns
// the new value (or std::expected of it).

#include "python.hpp"

#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "errors.hpp"
#include "guard.hpp"
#include "ref.hpp"
#include "result.hpp"
#include "signature.hpp"

namespace yelv::py {

// The instance layout of every class: the object header, the guard, the value.
template <class T>
struct Object {
    using Value = T;
    PyObject_HEAD
    Guard guard;
    T value;
};

template <class B>
concept Binding = requires {
    typename B::Value;
    { B::name.view() } -> std::same_as<std::string_view>;
    { B::signature.view() } -> std::same_as<std::string_view>;
} && std::is_base_of_v<Object<typename B::Value>, B>;

// ---- registry and class objects ---------------------------------------------

// One group of members: tables that live as long as the process.
struct MemberGroup {
    std::span<const PyMethodDef> methods;
    std::span<const PyGetSetDef> getters;
    std::span<const PyType_Slot> slots;
    MemberGroup* next = nullptr;
};

struct ClassSpec {
    const char* name;  // full name, e.g. "yelv.chain.Action"
    const char* doc;   // text signature and "--" line, or nullptr
    int basicsize;
    destructor dealloc;
};

// The registered member groups of one class and its class object.
class ClassState {
public:
    constexpr ClassState() noexcept = default;
    ClassState(const ClassState&) = delete;
    ClassState& operator=(const ClassState&) = delete;
    ~ClassState() = default;

    // Called by static initialisers, before any class object is built.
    void add(MemberGroup& group) noexcept;
    // The class object if it has been built, else nullptr.
    [[nodiscard]] PyTypeObject* existing() const noexcept { return type_.load(std::memory_order_acquire); }
    // The class object, built with every registered member on first use;
    // nullptr with an exception set if it cannot be built.
    [[nodiscard]] PyTypeObject* get(const ClassSpec& spec);

private:
    struct Tables {
        std::vector<PyMethodDef> methods;  // each ends with a zeroed entry
        std::vector<PyGetSetDef> getters;
    };
    std::atomic<MemberGroup*> groups_{nullptr};
    std::atomic<PyTypeObject*> type_{nullptr};
    std::unique_ptr<Tables> tables_;  // what the built class object points into
};

template <class B>
constinit inline ClassState class_state{};

template <Binding B>
void dealloc(PyObject* self) noexcept {
    auto* object = reinterpret_cast<B*>(self);
    std::destroy_at(&object->value);
    std::destroy_at(&object->guard);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);  // instances of heap types hold their class
}

template <Binding B>
constexpr const char* class_doc() noexcept {
    if constexpr (B::signature.length == 0) {
        return nullptr;
    } else {
        return Signature<B::signature>::doc.data();
    }
}

// The class name: the part of the full name after the last ".".
template <Binding B>
constexpr const char* class_name() noexcept {
    return B::name.c_str() + (B::name.view().rfind('.') + 1);  // npos + 1 == 0
}

// The class object of B (borrowed), built on first use; nullptr with an exception set.
template <Binding B>
PyTypeObject* type_object() {
    if (PyTypeObject* type = class_state<B>.existing()) return type;
    return class_state<B>.get(ClassSpec{B::name.c_str(), class_doc<B>(), static_cast<int>(sizeof(B)), &dealloc<B>});
}

// The object as a B, or nullptr when it is not an instance of B.
template <Binding B>
B* instance_of(PyObject* object) noexcept {
    PyTypeObject* type = class_state<B>.existing();
    return type != nullptr && PyObject_TypeCheck(object, type) ? reinterpret_cast<B*>(object) : nullptr;
}

// A new object of class `type` (B or the type that tp_new was called with) holding the value.
template <Binding B>
Ref emplace(PyTypeObject* type, typename B::Value&& value) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<typename B::Value>);
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return {};
    auto* object = reinterpret_cast<B*>(self);
    std::construct_at(&object->guard);
    std::construct_at(&object->value, std::move(value));
    return Ref::steal(self);
}

// A new object of B holding the value (for results of other operations).
template <Binding B>
Ref make(typename B::Value value) {
    PyTypeObject* type = type_object<B>();
    if (type == nullptr) return {};
    return emplace<B>(type, std::move(value));
}

// ---- arguments ----------------------------------------------------------------

template <class P>
struct ArgHolder;  // the parameter types an operation may take

template <>
struct ArgHolder<std::string_view> {
    std::string_view value;
    bool extract(PyObject* object, const char* function, const char* parameter) noexcept {
        if (!PyUnicode_Check(object)) {
            raise_wrong_type(function, parameter, "str", object);
            return false;
        }
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(object, &size);
        if (data == nullptr) return false;  // a str without UTF-8 form (lone surrogates)
        value = {data, static_cast<std::size_t>(size)};
        return true;
    }
    [[nodiscard]] std::string_view get() const noexcept { return value; }
};

template <>
struct ArgHolder<PyObject*> {
    PyObject* value = nullptr;
    bool extract(PyObject* object, const char*, const char*) noexcept {
        value = object;
        return true;
    }
    [[nodiscard]] PyObject* get() const noexcept { return value; }
};

// An object of one of the module's classes, held shared for the call.
template <Binding B>
struct ArgHolder<const B&> {
    B* object = nullptr;
    Access access;
    bool extract(PyObject* given, const char* function, const char* parameter) {
        PyTypeObject* type = type_object<B>();
        if (type == nullptr) return false;
        if (!PyObject_TypeCheck(given, type)) {
            raise_wrong_type(function, parameter, class_name<B>(), given);
            return false;
        }
        object = reinterpret_cast<B*>(given);
        if (!access.acquire(object->guard, Guard::Mode::Shared)) {
            raise_refusal(Guard::Mode::Shared);
            return false;
        }
        return true;
    }
    [[nodiscard]] const B& get() const noexcept { return *object; }
};

namespace detail {

template <class F>
struct FunctionTraits;
template <class R, class... A>
struct FunctionTraits<R (*)(A...)> {
    using Result = R;
    using Params = std::tuple<A...>;
};
template <class R, class... A>
struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R (*)(A...)> {};

// A method's parameters: its own object first, then the call's arguments.
template <class Tuple>
struct MethodParams;
template <class Self, class... Rest>
struct MethodParams<std::tuple<Self, Rest...>> {
    using SelfParam = Self;
    using Arguments = std::tuple<Rest...>;
};

// How an operation takes its own object: `const Value&` shared, `Value&` exclusively.
template <class B, class SelfParam>
constexpr Guard::Mode self_mode() {
    using Value = typename B::Value;
    static_assert(std::is_same_v<SelfParam, const Value&> || std::is_same_v<SelfParam, Value&>,
                  "an operation of a class takes the held value as `const Value&` or `Value&`");
    return std::is_same_v<SelfParam, Value&> ? Guard::Mode::Exclusive : Guard::Mode::Shared;
}

// Extracts the bound arguments into holders for the parameter types P and calls
// Fn(leading..., arguments...). The holders, with the accesses they hold, live
// until `finish` has turned the result into a Python object.
template <class Sig, auto Fn, class... P, std::size_t... I, class Finish, class... Leading>
PyObject* call_with(std::tuple<P...>*, std::index_sequence<I...>, const std::array<PyObject*, Sig::arity>& bound,
                    Finish&& finish, Leading&... leading) {
    static_assert(sizeof...(P) == Sig::arity, "the text signature names every parameter of the operation");
    std::tuple<ArgHolder<P>...> holders;
    if (!(std::get<I>(holders).extract(bound[I], Sig::name.data(), Sig::params[I]) && ...)) return nullptr;
    using Result = decltype(Fn(leading..., std::get<I>(holders).get()...));
    if constexpr (std::is_void_v<Result>) {
        Fn(leading..., std::get<I>(holders).get()...);
        Py_RETURN_NONE;
    } else {
        return std::forward<Finish>(finish)(Fn(leading..., std::get<I>(holders).get()...));
    }
}

// Binds the call's arguments to the parameters of Sig and calls Fn with them.
template <class Sig, auto Fn, class Params, class Call, class Finish, class... Leading>
PyObject* call(const Call& arguments, Finish&& finish, Leading&... leading) {
    std::array<PyObject*, Sig::arity> bound{};
    if (!bind_arguments(Sig::name.data(), std::span<const char* const>(Sig::params), arguments, bound)) return nullptr;
    return call_with<Sig, Fn>(static_cast<Params*>(nullptr), std::make_index_sequence<Sig::arity>{}, bound,
                              std::forward<Finish>(finish), leading...);
}

// Calls a method Fn(self value, arguments...) under the access its first parameter asks for.
template <class B, class Sig, auto Fn, class Call>
PyObject* call_method(PyObject* self, const Call& arguments) {
    using Traits = FunctionTraits<decltype(Fn)>;
    using Params = MethodParams<typename Traits::Params>;
    constexpr Guard::Mode mode = self_mode<B, typename Params::SelfParam>();
    auto* object = reinterpret_cast<B*>(self);
    Access access;
    if (!access.acquire(object->guard, mode)) return raise_refusal(mode);
    return call<Sig, Fn, typename Params::Arguments>(
        arguments, [](auto&& result) { return to_python(std::forward<decltype(result)>(result)); }, object->value);
}

inline constexpr int kCallFlags = METH_FASTCALL | METH_KEYWORDS;
using FastcallKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

inline PyCFunction as_method(FastcallKeywords function) noexcept {
    // The interpreter calls ml_meth with the signature that ml_flags name.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}
template <class F>
void* as_slot(F function) noexcept {
    return reinterpret_cast<void*>(function);
}

// Fills the tables of one member group.
struct GroupBuilder {
    std::span<PyMethodDef> methods;
    std::span<PyGetSetDef> getters;
    std::span<PyType_Slot> slots;
    std::size_t method_count = 0, getter_count = 0, slot_count = 0;

    void add(const PyMethodDef& method) noexcept { methods[method_count++] = method; }
    void add(const PyGetSetDef& getter) noexcept { getters[getter_count++] = getter; }
    void add(const PyType_Slot& slot) noexcept { slots[slot_count++] = slot; }
};

// Fn(value) under shared access, as a Python object.
template <class B, auto Fn>
PyObject* unary(PyObject* self) {
    auto* object = reinterpret_cast<B*>(self);
    static_assert(self_mode<B, std::tuple_element_t<0, typename FunctionTraits<decltype(Fn)>::Params>>() ==
                      Guard::Mode::Shared,
                  "getters and special methods take their object shared");
    Access access;
    if (!access.acquire(object->guard, Guard::Mode::Shared)) return raise_refusal(Guard::Mode::Shared);
    return to_python(Fn(std::as_const(object->value)));
}

// "<{module up to the first .}.{class name}: {text}>", both names read from the class object.
PyObject* common_repr(PyObject* type, std::string_view text);

}  // namespace detail

// ---- members --------------------------------------------------------------------
// Each kind of member is a tag type that knows how many table entries it needs
// and contributes them for its class B.

template <auto Fn>
struct ConstructorEntry {
    static constexpr std::size_t methods = 0, getters = 0, slots = 1;

    template <Binding B>
    static void contribute(detail::GroupBuilder& group) noexcept {
        static_assert(B::signature.length != 0, "a class with a constructor has a text signature");
        group.add(PyType_Slot{Py_tp_new, detail::as_slot(&construct<B>)});
    }

    template <Binding B>
    static PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
        using Sig = Signature<B::signature>;
        using Params = typename detail::FunctionTraits<decltype(Fn)>::Params;
        return guarded(
            [&]() -> PyObject* {
                return detail::call<Sig, Fn, Params>(TupleArgs{args, kwargs}, [type](auto&& result) {
                    return with_value(std::forward<decltype(result)>(result), [type](typename B::Value&& value) {
                        return emplace<B>(type, std::move(value)).release();
                    });
                });
            },
            nullptr);
    }
};

template <FixedString S, auto Fn>
struct MethodEntry {
    using Sig = Signature<S>;
    static constexpr std::size_t methods = 1, getters = 0, slots = 0;

    template <Binding B>
    static void contribute(detail::GroupBuilder& group) noexcept {
        static_assert(Sig::has_self, "a method's text signature starts with $self");
        group.add(PyMethodDef{Sig::name.data(), detail::as_method(&call<B>), detail::kCallFlags, Sig::doc.data()});
    }

    template <Binding B>
    static PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
        return guarded(
            [&]() -> PyObject* {
                return detail::call_method<B, Sig, Fn>(self, VectorArgs{args, PyVectorcall_NARGS(nargsf), kwnames});
            },
            nullptr);
    }
};

template <FixedString S, auto Fn>
struct StaticMethodEntry {
    using Sig = Signature<S>;
    static constexpr std::size_t methods = 1, getters = 0, slots = 0;

    template <Binding B>
    static void contribute(detail::GroupBuilder& group) noexcept {
        static_assert(!Sig::has_self, "a static method's text signature has no $self");
        group.add(PyMethodDef{Sig::name.data(), detail::as_method(&call), detail::kCallFlags | METH_STATIC,
                              Sig::doc.data()});
    }

    static PyObject* call(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
        using Params = typename detail::FunctionTraits<decltype(Fn)>::Params;
        return guarded(
            [&]() -> PyObject* {
                return detail::call<Sig, Fn, Params>(
                    VectorArgs{args, PyVectorcall_NARGS(nargsf), kwnames},
                    [](auto&& result) { return to_python(std::forward<decltype(result)>(result)); });
            },
            nullptr);
    }
};

// A read-only attribute; getters have no documentation.
template <FixedString Name, auto Fn>
struct GetterEntry {
    static constexpr std::size_t methods = 0, getters = 1, slots = 0;

    template <Binding B>
    static void contribute(detail::GroupBuilder& group) noexcept {
        group.add(PyGetSetDef{Name.c_str(), &get<B>, nullptr, nullptr, nullptr});
    }

    template <Binding B>
    static PyObject* get(PyObject* self, void*) noexcept {
        return guarded([&]() -> PyObject* { return detail::unary<B, Fn>(self); }, nullptr);
    }
};

// A text slot (__str__, or a representation of the class's own form): Fn gives
// the whole text.
template <int Slot, auto Fn>
struct TextSlotEntry {
    static constexpr std::size_t methods = 0, getters = 0, slots = 1;
    template <Binding B>
    static void contribute(detail::GroupBuilder& group) noexcept {
        group.add(PyType_Slot{Slot, detail::as_slot(&call<B>)});
    }
    template <Binding B>
    static PyObject* call(PyObject* self) noexcept {
        return guarded([&]() -> PyObject* { return detail::unary<B, Fn>(self); }, nullptr);
    }
};

// The module's common representation: Fn gives the object's text form (or
// std::expected of it).
template <auto Fn>
struct CommonReprEntry {
    static constexpr std::size_t methods = 0, getters = 0, slots = 1;
    template <Binding B>
    static void contribute(detail::GroupBuilder& group) noexcept {
        group.add(PyType_Slot{Py_tp_repr, detail::as_slot(&call<B>)});
    }
    template <Binding B>
    static PyObject* call(PyObject* self) noexcept {
        return guarded(
            [&]() -> PyObject* {
                auto* object = reinterpret_cast<B*>(self);
                Access access;
                if (!access.acquire(object->guard, Guard::Mode::Shared)) return raise_refusal(Guard::Mode::Shared);
                return with_value(Fn(std::as_const(object->value)), [](const auto& text) {
                    return detail::common_repr(reinterpret_cast<PyObject*>(class_state<B>.existing()), text);
                });
            },
            nullptr);
    }
};

// The comparison slot from the class's rule for ==: Fn(value, other) gives bool
// (or std::expected<bool, Raised>). != negates == through the interpreter's
// comparison; ordering is left to the other operand. Such a class is unhashable.
template <auto Fn>
struct EqualityEntry {
    static constexpr std::size_t methods = 0, getters = 0, slots = 2;
    template <Binding B>
    static void contribute(detail::GroupBuilder& group) noexcept {
        group.add(PyType_Slot{Py_tp_richcompare, detail::as_slot(&compare<B>)});
        group.add(PyType_Slot{Py_tp_hash, detail::as_slot(&PyObject_HashNotImplemented)});
    }
    template <Binding B>
    static PyObject* compare(PyObject* self, PyObject* other, int op) noexcept {
        return guarded(
            [&]() -> PyObject* {
                if (op == Py_NE) {
                    Ref equal = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
                    if (!equal) return nullptr;
                    const int truth = PyObject_IsTrue(equal.get());
                    if (truth < 0) return nullptr;
                    return to_python(truth == 0);
                }
                if (op != Py_EQ) Py_RETURN_NOTIMPLEMENTED;
                auto* object = reinterpret_cast<B*>(self);
                Access access;
                if (!access.acquire(object->guard, Guard::Mode::Shared)) return raise_refusal(Guard::Mode::Shared);
                return with_value(Fn(std::as_const(object->value), other), [](bool equal) { return to_python(equal); });
            },
            nullptr);
    }
};

template <auto Fn>
inline constexpr ConstructorEntry<Fn> constructor{};
template <FixedString S, auto Fn>
inline constexpr MethodEntry<S, Fn> method{};
template <FixedString S, auto Fn>
inline constexpr StaticMethodEntry<S, Fn> static_method{};
template <FixedString Name, auto Fn>
inline constexpr GetterEntry<Name, Fn> getter{};
template <auto Fn>
inline constexpr TextSlotEntry<Py_tp_str, Fn> str{};
template <auto Fn>
inline constexpr TextSlotEntry<Py_tp_repr, Fn> repr{};
template <auto Fn>
inline constexpr CommonReprEntry<Fn> common_repr{};
template <auto Fn>
inline constexpr EqualityEntry<Fn> equality{};

// One member group of class B, registered when constructed.
template <Binding B, class... Entries>
class Group {
public:
    Group() noexcept {
        detail::GroupBuilder builder{methods_, getters_, slots_};
        (Entries::template contribute<B>(builder), ...);
        node_.methods = methods_;
        node_.getters = getters_;
        node_.slots = slots_;
        class_state<B>.add(node_);
    }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    [[nodiscard]] const MemberGroup& node() const noexcept { return node_; }

private:
    std::array<PyMethodDef, (Entries::methods + ... + 0)> methods_{};
    std::array<PyGetSetDef, (Entries::getters + ... + 0)> getters_{};
    std::array<PyType_Slot, (Entries::slots + ... + 0)> slots_{};
    MemberGroup node_;
};

// Declares a group of members of class B; call it from a static initialiser.
template <Binding B, class... Entries>
const MemberGroup& members(Entries...) {
    static Group<B, Entries...> group;
    return group.node();
}

}  // namespace yelv::py
