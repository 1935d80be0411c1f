// The module's entry point and start-up: the top-level module "yelv" and its
// submodules "abi", "api", "chain", "crypto" and "time".

#include "python.hpp"

#include <array>
#include <atomic>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "abi.hpp"
#include "action.hpp"
#include "apiclient.hpp"
#include "crypto.hpp"
#include "errors.hpp"
#include "hash.hpp"
#include "module.hpp"
#include "name.hpp"
#include "ref.hpp"
#include "time.hpp"
#include "transaction.hpp"

namespace yelv::py {

namespace {

constexpr const char* kModuleDoc = "A Python module implemented in native code.";
constexpr const char* kVersion = YELV_VERSION;  // project(... VERSION) in CMakeLists.txt

// What each module's execution step adds, in this order (which is also the order
// of its __all__). Each later unit puts its adder, add_class<PyX> for a class or
// add_function<signature, function> for push_action, into its module's list at
// the place given in the comment.
constexpr std::array<Adder, 1> kAbiAdders{&add_class<PyABI>};
constexpr std::array<Adder, 1> kApiAdders{&add_class<PyAPIClient>};
// PermissionLevel, Action, push_action, Transaction, SignedTransaction
constexpr std::array<Adder, 5> kChainAdders{
    &add_class<PyPermissionLevel>, &add_class<PyAction>,
    &add_function<"push_action(client, actor, signing_key, contract, action, args)", &push_action>,
    &add_class<PyTransaction>, &add_class<PySignedTransaction>};
constexpr std::array<Adder, 2> kCryptoAdders{&add_class<PyPrivateKey>, &add_class<PyPublicKey>};
constexpr std::array<Adder, 2> kTimeAdders{&add_class<PyTimePoint>, &add_class<PyTimePointSec>};
constexpr std::array<Adder, 1> kYelvAdders{&add_class<PyName>};  // after the submodules
// The last step of init: the preset clients local, vaulta and jungle.
constexpr std::array<Adder, 3> kPresetAdders{&add_local_client, &add_vaulta_client, &add_jungle_client};

int run_adders(PyObject* module, std::span<const Adder> adders) {
    for (const Adder add : adders) {
        if (add(module) < 0) return -1;
    }
    return 0;
}

bool require_module(PyObject* object) {
    if (PyModule_Check(object)) return true;
    PyErr_Format(PyExc_TypeError, "expected a module, got %.200s", Py_TYPE(object)->tp_name);
    return false;
}

int exec_submodule(PyObject* module) noexcept;
int exec_yelv(PyObject* module) noexcept;

PyModuleDef_Slot kSubmoduleSlots[] = {
    {Py_mod_exec, detail::as_slot(&exec_submodule)},
#if PY_VERSION_HEX >= 0x030D0000
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef_Slot kYelvSlots[] = {
    {Py_mod_exec, detail::as_slot(&exec_yelv)},
#if PY_VERSION_HEX >= 0x030D0000
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef definition(const char* name, PyModuleDef_Slot* slots) noexcept {
    return PyModuleDef{PyModuleDef_HEAD_INIT, name, kModuleDoc, 0, nullptr, slots, nullptr, nullptr, nullptr};
}

PyModuleDef yelv_definition = definition("yelv", kYelvSlots);

// A submodule is made once per process and kept in its definition, together with
// the interpreter that made it: the class objects it holds belong to that
// interpreter, so another interpreter of the process cannot import the module.
struct Submodule {
    std::span<const Adder> adders;
    PyModuleDef def;
    std::atomic<PyInterpreterState*> interpreter{nullptr};
    std::atomic<PyObject*> module{nullptr};
};

Submodule submodules[] = {
    {kAbiAdders, definition("abi", kSubmoduleSlots)},
    {kApiAdders, definition("api", kSubmoduleSlots)},
    {kChainAdders, definition("chain", kSubmoduleSlots)},
    {kCryptoAdders, definition("crypto", kSubmoduleSlots)},
    {kTimeAdders, definition("time", kSubmoduleSlots)},
};

int exec_submodule(PyObject* module) noexcept {
    return guarded(
        [&] {
            if (!require_module(module)) return -1;
            const PyModuleDef* def = PyModule_GetDef(module);
            for (const Submodule& submodule : submodules) {
                if (&submodule.def == def) return run_adders(module, submodule.adders);
            }
            PyErr_SetString(PyExc_SystemError, "module definition not found");
            return -1;
        },
        -1);
}

Ref make_submodule(Submodule& submodule) {
    PyInterpreterState* const current = PyInterpreterState_Get();
    PyInterpreterState* recorded = nullptr;
    if (!submodule.interpreter.compare_exchange_strong(recorded, current) && recorded != current) {
        PyErr_SetString(PyExc_ImportError, "yelv does not support sub-interpreters");
        return {};
    }
    if (PyObject* kept = submodule.module.load(std::memory_order_acquire)) return Ref::borrow(kept);

    Ref machinery = Ref::steal(PyImport_ImportModule("importlib.machinery"));
    if (!machinery) return {};
    Ref spec = Ref::steal(PyObject_CallMethod(machinery.get(), "ModuleSpec", "sO", submodule.def.m_name, Py_None));
    if (!spec) return {};
    Ref module = Ref::steal(PyModule_FromDefAndSpec(&submodule.def, spec.get()));
    if (!module || PyModule_ExecDef(module.get(), &submodule.def) < 0) return {};

    PyObject* kept = nullptr;
    if (!submodule.module.compare_exchange_strong(kept, module.get(), std::memory_order_acq_rel)) {
        return Ref::borrow(kept);  // made meanwhile by another thread: use that one
    }
    Py_INCREF(module.get());  // the definition's reference, kept until the process ends
    return module;
}

// The part of a module's __name__ after the last ".".
int add_submodule(PyObject* module, PyObject* submodule) {
    const char* name = PyModule_GetName(submodule);
    if (name == nullptr) return -1;
    const std::string_view full(name);
    const std::string short_name(full.substr(full.rfind('.') + 1));
    return add_attribute(module, short_name.c_str(), submodule);
}

int init(PyObject* module) {
    Ref version = Ref::steal(PyUnicode_FromString(kVersion));
    if (!version || add_attribute(module, "__version__", version.get()) < 0) return -1;

    // Lets Python code import the submodules by their dotted names ("yelv.chain").
    Ref sys = Ref::steal(PyImport_ImportModule("sys"));
    if (!sys) return -1;
    Ref modules = Ref::steal(PyObject_GetAttrString(sys.get(), "modules"));
    if (!modules) return -1;
    for (const Submodule& submodule : submodules) {
        const char* name = submodule.def.m_name;
        Ref attribute = Ref::steal(PyObject_GetAttrString(module, name));
        if (!attribute) return -1;
        const std::string key = std::string("yelv.") + name;
        Ref key_object = Ref::steal(PyUnicode_FromString(key.c_str()));
        if (!key_object || PyObject_SetItem(modules.get(), key_object.get(), attribute.get()) < 0) return -1;
    }
    return run_adders(module, kPresetAdders);
}

// Per-thread data of the C++ runtime (its exception state) and of this
// module (one block for all its thread-local variables) is made by the
// dynamic linker on a thread's first use, and a failed allocation there ends
// the process. Both are made at import for the importing thread, as is what
// hashing needs (prepare_hashing), so that a later failed allocation in it is
// raised as MemoryError. (The runtime's call is declared pure: its result is
// stored so that it is made.)
thread_local volatile bool thread_data_made = false;

void make_thread_data() noexcept {
    volatile int uncaught = std::uncaught_exceptions();
    static_cast<void>(uncaught);
    thread_data_made = true;
}

int exec_yelv(PyObject* module) noexcept {
    make_thread_data();
    return guarded(
        [&] {
            if (!require_module(module)) return -1;
            prepare_hashing();
            for (Submodule& submodule : submodules) {
                Ref made = make_submodule(submodule);
                if (!made || add_submodule(module, made.get()) < 0) return -1;
            }
            if (run_adders(module, kYelvAdders) < 0) return -1;
            return init(module);
        },
        -1);
}

}  // namespace

}  // namespace yelv::py

PyMODINIT_FUNC PyInit_yelv(void) { return PyModuleDef_Init(&yelv::py::yelv_definition); }
