#include "transaction.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "action.hpp"
#include "chain.hpp"
#include "containers.hpp"
#include "json/value.hpp"
#include "ref.hpp"
#include "source.hpp"
#include "time.hpp"
#include "types/name.hpp"
#include "util.hpp"
#include "waiting.hpp"

namespace yelv::py {

namespace {

using chain::SignedTransaction;
using chain::Transaction;
using chain::TransactionError;

// The value of a library result, or its error raised as `type` with its message chain.
template <class T>
std::expected<T, Raised> raising(PyObject* type, std::expected<T, TransactionError>&& result) {
    if (!result) {
        raise_error(type, result.error());
        return std::unexpected(Raised{});
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// Sets dict[key] to a new reference; false with the exception set when either fails.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
    Ref owned = Ref::steal(value);
    return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

// A new list with make(element) for each element; make gives a new reference or null.
template <class T, class Make>
Ref list_of(std::span<const T> elements, Make&& make) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(elements.size())));
    if (!list) return list;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        PyObject* item = make(elements[i]);
        if (item == nullptr) return {};
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);  // steals the item
    }
    return list;
}

// ---- Transaction: the fast way from a dict ------------------------------------------
//
// Reads the common shapes straight from the objects; anything else, and any
// failure, gives nothing, and the transaction is then read the old way (convert
// the whole dict, read the JSON value), which raises the old error. What the
// fast way reads, it reads as the old way does: the dict is a plain JSON value
// (source.hpp), every member is read independently of the others, and each
// is taken only in a shape that the old way takes to the same value.

// A dict member by its key, or nothing (no exception is left set). The key's
// str is made on first use and kept until the process ends; threads that make
// it at once store the first one made and release their own. A failed making
// leaves no key, so the next use tries again.
template <FixedString Key>
Item member(PyObject* dict) {
    static std::atomic<PyObject*> kept{nullptr};
    PyObject* key = kept.load(std::memory_order_acquire);
    if (key == nullptr) {
        key = PyUnicode_InternFromString(Key.c_str());
        if (key == nullptr) {
            PyErr_Clear();
            return {};
        }
        PyObject* stored = nullptr;
        if (!kept.compare_exchange_strong(stored, key, std::memory_order_acq_rel, std::memory_order_acquire)) {
            Py_DECREF(key);
            key = stored;
        }
    }
    // With exact str keys no Python code runs and no error is raised; another
    // thread may have added a key whose comparison raises since the dict was checked.
    Item value = dict_item(dict, key);
    if (!value) PyErr_Clear();
    return value;
}

// The UTF-8 text of an exact str. A plain value has one, but another thread
// may have put a str without one in its place since.
std::optional<std::string_view> exact_str(PyObject* object) {
    if (object == nullptr || !PyUnicode_CheckExact(object)) return std::nullopt;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<Name> exact_name(PyObject* object) {
    const auto text = exact_str(object);
    if (!text) return std::nullopt;
    auto name = Name::new_(*text);
    if (!name) return std::nullopt;
    return *name;
}

// Whether the object is a sequence as the converter takes it to a JSON array:
// a list or a tuple.
bool exact_sequence(PyObject* object) {
    return object != nullptr && (PyList_CheckExact(object) || PyTuple_CheckExact(object));
}

// Calls read(item) for each item of an exact_sequence until it returns false;
// whether every item was read.
template <class Read>
bool each_item(PyObject* sequence, Read&& read) {
    for (Py_ssize_t i = 0;; ++i) {
        const Item item = sequence_item(sequence, i);
        if (!item) return true;
        if (!read(item.get())) return false;
    }
}

// A level in its object form with nothing else: {"actor": str, "permission": str}.
std::optional<chain::PermissionLevel> level_from_python(PyObject* object) {
    if (!PyDict_CheckExact(object) || PyDict_GET_SIZE(object) != 2) return std::nullopt;
    const auto actor = exact_name(member<"actor">(object).get());
    if (!actor) return std::nullopt;
    const auto permission = exact_name(member<"permission">(object).get());
    if (!permission) return std::nullopt;
    return chain::PermissionLevel{*actor, *permission};
}

// An action dict: "account" and "name" texts, "authorization" levels, "data"
// as hexadecimal text or a value encoded through the account's built-in ABI.
// Other members are not read, as the old way reads none.
std::optional<chain::Action> action_from_python(PyObject* object) {
    if (!PyDict_CheckExact(object)) return std::nullopt;
    const Item account_object = member<"account">(object);
    const Item name_object = member<"name">(object);
    const Item levels = member<"authorization">(object);
    const Item data = member<"data">(object);
    const auto account_text = exact_str(account_object.get());
    const auto name_text = exact_str(name_object.get());
    if (!account_text || !name_text || !exact_sequence(levels.get()) || !data) return std::nullopt;
    chain::Action action;
    action.authorization.reserve(static_cast<std::size_t>(sequence_size(levels.get())));
    const bool read = each_item(levels.get(), [&](PyObject* level_object) {
        auto level = level_from_python(level_object);
        if (level) action.authorization.push_back(*level);
        return level.has_value();
    });
    if (!read) return std::nullopt;
    if (const auto hex = exact_str(data.get())) {
        auto bytes = Bytes::from_hex(*hex);
        if (!bytes) return std::nullopt;
        action.data = std::move(*bytes);
    } else {
        auto bytes = encode_action_data(*account_text, *name_text, data.get());
        if (!bytes) return std::nullopt;
        action.data = std::move(*bytes);
    }
    auto account = Name::new_(*account_text);
    auto name = Name::new_(*name_text);
    if (!account || !name) return std::nullopt;
    action.account = *account;
    action.name = *name;
    return action;
}

std::optional<std::vector<chain::Action>> actions_from_python(PyObject* object) {
    if (!exact_sequence(object)) return std::nullopt;
    std::vector<chain::Action> actions;
    actions.reserve(static_cast<std::size_t>(sequence_size(object)));
    const bool read = each_item(object, [&](PyObject* item) {
        auto action = action_from_python(item);
        if (action) actions.push_back(std::move(*action));
        return action.has_value();
    });
    if (!read) return std::nullopt;
    return actions;
}

// An int within the field's range, as the reader takes a JSON number.
template <class T>
bool read_uint(PyObject* object, T& out) {
    if (!PyLong_CheckExact(object)) return false;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow != 0 || value < 0 || static_cast<unsigned long long>(value) > std::numeric_limits<T>::max()) {
        return false;
    }
    out = static_cast<T>(value);
    return true;
}

bool read_var_uint(PyObject* object, VarUint32& out) {
    std::uint32_t value = 0;
    if (!read_uint(object, value)) return false;
    out = VarUint32(value);
    return true;
}

bool read_expiration(PyObject* object, TimePointSec& out) {
    const auto text = exact_str(object);
    if (!text) return false;
    auto time = TimePointSec::from_str(*text);
    if (!time) return false;
    out = *time;
    return true;
}

// Reads a member in its common shape straight into the transaction; false
// for a key or shape it leaves to the library's reader.
bool read_common(std::string_view key, PyObject* value, Transaction& tx) {
    if (key == "expiration") return read_expiration(value, tx.expiration);
    if (key == "ref_block_num") return read_uint(value, tx.ref_block_num);
    if (key == "ref_block_prefix") return read_uint(value, tx.ref_block_prefix);
    if (key == "max_net_usage_words") return read_var_uint(value, tx.max_net_usage_words);
    if (key == "max_cpu_usage_ms") return read_uint(value, tx.max_cpu_usage_ms);
    if (key == "delay_sec") return read_var_uint(value, tx.delay_sec);
    return false;
}

// Moves the field of the key (one the reader knows) from one transaction to the other.
void take_field(std::string_view key, Transaction&& from, Transaction& to) {
    if (key == "expiration") to.expiration = from.expiration;
    if (key == "ref_block_num") to.ref_block_num = from.ref_block_num;
    if (key == "ref_block_prefix") to.ref_block_prefix = from.ref_block_prefix;
    if (key == "max_net_usage_words") to.max_net_usage_words = from.max_net_usage_words;
    if (key == "max_cpu_usage_ms") to.max_cpu_usage_ms = from.max_cpu_usage_ms;
    if (key == "delay_sec") to.delay_sec = from.delay_sec;
    if (key == "transaction_extensions") to.transaction_extensions = std::move(from.transaction_extensions);
}

// The action lists and the common shapes of the numbers and the expiration
// are read from the objects; any other member goes to the library's reader as
// JSON (which refuses an unknown key).
std::optional<Transaction> transaction_from_python(PyObject* tx) {
    if (!PyDict_CheckExact(tx) || !plain_json_value(tx)) return std::nullopt;
    Transaction direct;
    json::Object others;
    std::optional<std::vector<chain::Action>> actions;
    std::optional<std::vector<chain::Action>> context_free_actions;
    const bool read = each_member(tx, [&](PyObject* key, PyObject* value) {
        const auto name = exact_str(key);
        if (!name) return false;
        if (*name == "actions" || *name == "context_free_actions") {
            auto& list = *name == "actions" ? actions : context_free_actions;
            list = actions_from_python(value);
            return list.has_value();
        }
        if (read_common(*name, value, direct)) return true;
        auto json = to_json(value);
        if (!json) {
            PyErr_Clear();
            return false;
        }
        others.insert_or_assign(std::string(*name), std::move(*json));
        return true;
    });
    if (!read) return std::nullopt;
    if (!others.empty()) {
        // Members are read independently of each other: the reader sets only
        // the fields of the members it is given.
        const json::Value members(std::move(others));
        auto read = Transaction::from_json(members);
        if (!read) return std::nullopt;
        for (const json::Member& member : *members.as_object()) take_field(member.key, std::move(*read), direct);
    }
    if (actions) direct.actions = std::move(*actions);
    if (context_free_actions) direct.context_free_actions = std::move(*context_free_actions);
    return direct;
}

// ---- Transaction ----------------------------------------------------------------

std::expected<Transaction, Raised> make_transaction(PyObject* tx) {
    if (auto fast = transaction_from_python(tx)) return std::move(*fast);
    auto value = to_json(tx);
    if (!value) return std::unexpected(Raised{});
    return raising(PyExc_ValueError, Transaction::from_json(*value));
}

Ref expiration(const Transaction& self) { return make<PyTimePointSec>(self.expiration); }
std::uint16_t ref_block_num(const Transaction& self) { return self.ref_block_num; }
std::uint32_t ref_block_prefix(const Transaction& self) { return self.ref_block_prefix; }
std::uint32_t max_net_usage_words(const Transaction& self) { return self.max_net_usage_words.value(); }
std::uint8_t max_cpu_usage_ms(const Transaction& self) { return self.max_cpu_usage_ms; }
std::uint32_t delay_sec(const Transaction& self) { return self.delay_sec.value(); }

// New Action objects, each holding its own copy of an action.
Ref action_objects(const std::vector<chain::Action>& actions) {
    return list_of(std::span(actions), [](const chain::Action& action) { return make<PyAction>(action).release(); });
}
Ref actions(const Transaction& self) { return action_objects(self.actions); }
Ref context_free_actions(const Transaction& self) { return action_objects(self.context_free_actions); }

// Each extension as (type, data); `data` makes the Python form of the data.
template <class Data>
Ref extension_tuples(const std::vector<chain::Extension>& extensions, Data&& data) {
    return list_of(std::span(extensions), [&](const chain::Extension& extension) -> PyObject* {
        Ref type = Ref::steal(to_python(extension.first));
        if (!type) return nullptr;
        Ref bytes = Ref::steal(data(extension.second));
        if (!bytes) return nullptr;
        return PyTuple_Pack(2, type.get(), bytes.get());
    });
}

Ref transaction_extensions(const Transaction& self) {
    return extension_tuples(self.transaction_extensions, [](const Bytes& data) { return to_python(data); });
}

// The action records as Action.to_dict gives them: data as hexadecimal text.
Ref action_records(const std::vector<chain::Action>& actions) {
    return list_of(std::span(actions),
                   [](const chain::Action& action) { return from_json(action.to_record()).release(); });
}

// The record form: the nine wire fields, without the chain id and the client.
Ref transaction_dict(const Transaction& self) {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return dict;
    PyObject* const d = dict.get();
    const bool filled =
        set_item(d, "expiration", to_python(self.expiration.text())) &&
        set_item(d, "ref_block_num", to_python(self.ref_block_num)) &&
        set_item(d, "ref_block_prefix", to_python(self.ref_block_prefix)) &&
        set_item(d, "max_net_usage_words", to_python(self.max_net_usage_words.value())) &&
        set_item(d, "max_cpu_usage_ms", to_python(self.max_cpu_usage_ms)) &&
        set_item(d, "delay_sec", to_python(self.delay_sec.value())) &&
        set_item(d, "context_free_actions", action_records(self.context_free_actions).release()) &&
        set_item(d, "actions", action_records(self.actions).release()) &&
        set_item(d, "transaction_extensions",
                 extension_tuples(self.transaction_extensions, [](const Bytes& data) {
                     return to_python(data.to_hex());
                 }).release());
    return filled ? std::move(dict) : Ref();
}

std::expected<Bytes, SerializeError> transaction_bytes(const Transaction& self) {
    Bytes out;
    if (auto written = self.to_bin(out); !written) return std::unexpected(std::move(written.error()));
    return out;
}

std::string transaction_repr(const Transaction& self) {
    return fmt::format("<yelv.Transaction: {}>", chain::debug_actions(self.actions));
}

// Takes the transaction exclusively: linking replaces its reference block,
// chain id, expiration and client. The transaction keeps the client's handle.
std::expected<void, Raised> link(Transaction& self, const PyAPIClient& client) {
    auto linked = while_waiting([&] { return self.link(client.value); });
    if (!linked) return std::unexpected(Raised{});
    return raising(PyExc_RuntimeError, std::move(*linked));
}

std::expected<Ref, TransactionError> sign(const Transaction& self, const PyPrivateKey& key) {
    auto signed_tx = self.sign(key.value);
    if (!signed_tx) return std::unexpected(std::move(signed_tx.error()));
    return make<PySignedTransaction>(std::move(*signed_tx));
}

[[maybe_unused]] const MemberGroup& transaction_members = members<PyTransaction>(
    constructor<&make_transaction>, getter<"expiration", &expiration>, getter<"ref_block_num", &ref_block_num>,
    getter<"ref_block_prefix", &ref_block_prefix>, getter<"max_net_usage_words", &max_net_usage_words>,
    getter<"max_cpu_usage_ms", &max_cpu_usage_ms>, getter<"delay_sec", &delay_sec>, getter<"actions", &actions>,
    getter<"context_free_actions", &context_free_actions>,
    getter<"transaction_extensions", &transaction_extensions>, method<"link($self, client)", &link>,
    method<"sign($self, key)", &sign>, method<"to_dict($self)", &transaction_dict>,
    method<"__bytes__($self)", &transaction_bytes>, repr<&transaction_repr>);

// ---- SignedTransaction ------------------------------------------------------------

std::expected<Ref, Raised> send(const SignedTransaction& self) {
    auto sent = while_waiting([&] { return self.send(); });
    if (!sent) return std::unexpected(Raised{});
    auto reply = raising(PyExc_RuntimeError, std::move(*sent));
    if (!reply) return std::unexpected(Raised{});
    Ref object = from_json(*reply);
    if (!object) return std::unexpected(Raised{});
    return object;
}

Ref signed_dict(const SignedTransaction& self) { return from_json(self.to_json()); }

// The signatures are left out.
std::string signed_repr(const SignedTransaction& self) {
    return fmt::format("<yelv.SignedTransaction: {}>", self.tx().debug());
}

[[maybe_unused]] const MemberGroup& signed_members =
    members<PySignedTransaction>(method<"send($self)", &send>, method<"to_dict($self)", &signed_dict>,
                                 repr<&signed_repr>);

// The name of a push_action argument, or its InvalidName raised as ValueError.
std::expected<Name, Raised> parse_name(std::string_view text) {
    auto name = Name::new_(text);
    if (!name) {
        raise_error(name.error());
        return std::unexpected(Raised{});
    }
    return *name;
}

}  // namespace

std::expected<void, Raised> push_action(const PyAPIClient& client, std::string_view actor,
                                        const PyPrivateKey& signing_key, std::string_view contract,
                                        std::string_view action, PyObject* args) {
    // The arguments are converted before any name is read, so a value without a
    // JSON form is reported first.
    auto data = to_json(args);
    if (!data) return std::unexpected(Raised{});
    auto actor_name = parse_name(actor);
    if (!actor_name) return std::unexpected(Raised{});
    auto contract_name = parse_name(contract);
    if (!contract_name) return std::unexpected(Raised{});
    auto action_name = parse_name(action);
    if (!action_name) return std::unexpected(Raised{});
    auto pushed = while_waiting([&] {
        return chain::push_action(client.value, *actor_name, signing_key.value, *contract_name, *action_name, *data);
    });
    if (!pushed) return std::unexpected(Raised{});
    return raising(PyExc_ValueError, std::move(*pushed));
}

}  // namespace yelv::py
