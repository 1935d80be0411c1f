#include "transaction.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "action.hpp"
#include "chain.hpp"
#include "json/value.hpp"
#include "ref.hpp"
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

// ---- Transaction ----------------------------------------------------------------

std::expected<Transaction, Raised> make_transaction(PyObject* tx) {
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
