#include "action.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "abi.hpp"
#include "abi/registry.hpp"
#include "containers.hpp"
#include "keys.hpp"
#include "ref.hpp"
#include "sink.hpp"
#include "source.hpp"
#include "util.hpp"

namespace yelv::py {

namespace {

using chain::Action;
using chain::PermissionLevel;

constexpr std::string_view kInvalidAuthorization = "invalid value for PermissionLevel: 23";

// ---- texts ----------------------------------------------------------------------

// Whether a name's text equals a str byte for byte. A str with lone surrogates
// has no UTF-8 text, so it is no name's text.
std::expected<bool, Raised> name_equals_str(const Name& name, PyObject* text) {
    auto utf8 = utf8_text(text);
    if (!utf8) return std::unexpected(Raised{});
    return utf8->has_value() && name == **utf8;
}

// A tuple (or tuple subclass) of exactly two str: the Python shape of a level.
bool is_pair_of_str(PyObject* object) noexcept {
    return PyTuple_Check(object) && PyTuple_GET_SIZE(object) == 2 && PyUnicode_Check(PyTuple_GET_ITEM(object, 0)) &&
           PyUnicode_Check(PyTuple_GET_ITEM(object, 1));
}

std::optional<std::string_view> utf8_of(PyObject* text) noexcept {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

// ---- PermissionLevel -------------------------------------------------------------

std::expected<PermissionLevel, InvalidName> make_level(std::string_view actor, std::string_view permission) {
    auto actor_name = Name::new_(actor);
    if (!actor_name) return std::unexpected(std::move(actor_name.error()));
    auto permission_name = Name::new_(permission);
    if (!permission_name) return std::unexpected(std::move(permission_name.error()));
    return PermissionLevel{*actor_name, *permission_name};
}

// The level that a Python value stands for: a PermissionLevel object or a tuple
// of two name texts. Nothing, with no exception set, for a value of another
// shape; Raised for a tuple whose texts are no names (or have no UTF-8 text).
std::expected<std::optional<PermissionLevel>, Raised> level_of_shape(PyObject* other) {
    if (const auto* level = instance_of<PyPermissionLevel>(other)) return level->value;
    if (!is_pair_of_str(other)) return std::nullopt;
    const auto actor = utf8_of(PyTuple_GET_ITEM(other, 0));
    if (!actor) return std::unexpected(Raised{});
    const auto permission = utf8_of(PyTuple_GET_ITEM(other, 1));
    if (!permission) return std::unexpected(Raised{});
    auto level = make_level(*actor, *permission);
    if (!level) {
        raise_error(level.error());
        return std::unexpected(Raised{});
    }
    return *level;
}

// As level_of_shape, with a value of another shape refused by a ValueError
// that shows the value and its type.
std::expected<PermissionLevel, Raised> level_from_py(PyObject* other) {
    auto level = level_of_shape(other);
    if (!level) return std::unexpected(Raised{});
    if (*level) return **level;
    Ref shown = Ref::steal(PyObject_Str(other));
    if (!shown) return std::unexpected(Raised{});
    Ref type_shown = Ref::steal(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(other))));
    if (!type_shown) return std::unexpected(Raised{});
    PyErr_Format(PyExc_ValueError, "Cannot create PermissionLevel from object: %U [%U]", shown.get(),
                 type_shown.get());
    return std::unexpected(Raised{});
}

// from_py: a new object even when given one (a copy, never the same object).
Ref level_from_py_object(PyObject* other) {
    auto level = level_from_py(other);
    if (!level) return {};
    return make<PyPermissionLevel>(*level);
}

std::string level_text(const PermissionLevel& self) { return self.to_string(); }
NameText level_actor(const PermissionLevel& self) noexcept { return self.actor.text(); }
NameText level_permission(const PermissionLevel& self) noexcept { return self.permission.text(); }

Bytes level_bytes(const PermissionLevel& self) {
    Bytes out;
    out.reserve(16);
    self.to_bin(out);
    return out;
}

// Equal to the tuple of its two texts; to a level with the same names; to a dict
// of exactly "actor" and "permission" mapped to its texts. Not to anything else.
std::expected<bool, Raised> level_equals(const PermissionLevel& self, PyObject* other) {
    if (is_pair_of_str(other)) {
        auto actor = name_equals_str(self.actor, PyTuple_GET_ITEM(other, 0));
        if (!actor || !*actor) return actor;
        return name_equals_str(self.permission, PyTuple_GET_ITEM(other, 1));
    }
    if (!PyDict_Check(other)) {
        const auto* level = instance_of<PyPermissionLevel>(other);
        return level != nullptr && self == level->value;
    }
    if (PyDict_GET_SIZE(other) != 2) return false;
    const std::pair<const char*, const Name*> members[] = {{"actor", &self.actor}, {"permission", &self.permission}};
    for (const auto& [key, name] : members) {
        Ref key_object = Ref::steal(PyUnicode_FromString(key));
        if (!key_object) return std::unexpected(Raised{});
        // The lookup may run the __eq__ of other keys; the value is held at once.
        const Ref value = dict_item_ref(other, key_object.get());
        if (!value) {
            if (PyErr_Occurred() != nullptr) return std::unexpected(Raised{});
            return false;
        }
        if (!PyUnicode_Check(value.get())) return false;
        auto equal = name_equals_str(*name, value.get());
        if (!equal || !*equal) return equal;
    }
    return true;
}

// ---- Action: construction ------------------------------------------------------------

// One level, or a list of levels (which may be empty). A single value that is
// no level is refused with one fixed text whatever was wrong with it; an
// element of a list is refused with its own error.
std::expected<std::vector<PermissionLevel>, Raised> authorization_from_py(PyObject* authorization) {
    auto single = level_of_shape(authorization);
    if (single && *single) return std::vector<PermissionLevel>{**single};
    if (!single) PyErr_Clear();
    if (!PyList_Check(authorization)) {
        raise_text(PyExc_ValueError, kInvalidAuthorization);
        return std::unexpected(Raised{});
    }
    std::vector<PermissionLevel> levels;
    levels.reserve(static_cast<std::size_t>(PyList_GET_SIZE(authorization)));
    // Each element is held, and the size read at each step: an element's str()
    // (in an error) may run Python code, and another thread may change the list.
    for (Py_ssize_t i = 0;; ++i) {
        const Ref element = list_item_ref(authorization, i);
        if (!element) break;
        auto level = level_from_py(element.get());
        if (!level) return std::unexpected(Raised{});
        levels.push_back(*level);
    }
    return levels;
}

std::expected<std::pair<Name, Name>, InvalidName> parse_names(std::string_view account, std::string_view name) {
    auto account_name = Name::new_(account);
    if (!account_name) return std::unexpected(std::move(account_name.error()));
    auto action_name = Name::new_(name);
    if (!action_name) return std::unexpected(std::move(action_name.error()));
    return std::pair{*account_name, *action_name};
}

}  // namespace

std::optional<Bytes> encode_action_data(std::string_view account, std::string_view type, PyObject* data) {
    auto abi = abi::registry::get_abi(account);
    if (!abi) return std::nullopt;
    return encode_from_python(**abi, registry_keys(**abi), type, data);
}

namespace {

// Data given as bytes is taken as it is; any other value is encoded through
// the built-in ABI of the account, with the action's name as its type.
std::expected<Action, Raised> make_action(std::string_view account, std::string_view name, PyObject* authorization,
                                          PyObject* data) {
    auto levels = authorization_from_py(authorization);
    if (!levels) return std::unexpected(Raised{});
    if (PyBytes_Check(data)) {
        auto names = raising(parse_names(account, name));
        if (!names) return std::unexpected(Raised{});
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(data)),
                                                  static_cast<std::size_t>(PyBytes_GET_SIZE(data)));
        return Action{names->first, names->second, std::move(*levels), Bytes(bytes)};
    }
    if (plain_json_value(data)) {
        // The converter would take the data: the names come next, then the
        // data is encoded from the objects. Any failure there is redone below,
        // which raises the error of converting and encoding.
        auto names = raising(parse_names(account, name));
        if (!names) return std::unexpected(Raised{});
        if (auto bytes = encode_action_data(account, name, data)) {
            return Action{names->first, names->second, std::move(*levels), std::move(*bytes)};
        }
    }
    auto value = to_json(data);
    if (!value) return std::unexpected(Raised{});
    auto names = raising(parse_names(account, name));
    if (!names) return std::unexpected(Raised{});
    return raising(Action::with_data(Action{names->first, names->second, std::move(*levels), Bytes()}, *value));
}

// ---- Action: fields and forms ------------------------------------------------------------

NameText action_account(const Action& self) noexcept { return self.account.text(); }
NameText action_name(const Action& self) noexcept { return self.name.text(); }
std::span<const std::uint8_t> action_data(const Action& self) noexcept { return self.data.view(); }

Ref action_authorization(const Action& self) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(self.authorization.size())));
    if (!list) return {};
    for (std::size_t i = 0; i < self.authorization.size(); ++i) {
        Ref level = make<PyPermissionLevel>(self.authorization[i]);
        if (!level) return {};
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), level.release());
    }
    return list;
}

std::expected<Ref, Raised> decode_data_with(const Action& self, const abi::ABI& abi, const KeyCache& keys) {
    return decode_to_python(abi, keys, self.data.view(), self.name.text().view());
}

std::expected<Ref, Raised> action_decode_data(const Action& self) {
    auto abi = raising(abi::registry::get_abi(self.account.text()));
    if (!abi) return std::unexpected(Raised{});
    return decode_data_with(self, **abi, registry_keys(**abi));
}

std::expected<Ref, Raised> action_decode_data_with_abi(const Action& self, const PyABI& abi) {
    return decode_data_with(self, abi.value.abi, abi.value.keys);
}

// The record's members with the data decoded: "account", "name",
// "authorization", then "data".
std::expected<Ref, Raised> action_decoded(const Action& self) {
    auto data = action_decode_data(self);
    if (!data) return data;
    json::Array levels;
    levels.reserve(self.authorization.size());
    for (const PermissionLevel& level : self.authorization) levels.push_back(level.to_json());
    const std::pair<const char*, Ref> members[] = {
        {"account", from_json(json::Value(self.account.text().view()))},
        {"name", from_json(json::Value(self.name.text().view()))},
        {"authorization", from_json(json::Value(std::move(levels)))},
        {"data", std::move(*data)},
    };
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return std::unexpected(Raised{});
    for (const auto& [key, value] : members) {
        if (!value || PyDict_SetItemString(dict.get(), key, value.get()) < 0) return std::unexpected(Raised{});
    }
    return dict;
}
json::Value action_to_dict(const Action& self) { return self.to_record(); }

std::expected<Bytes, SerializeError> action_bytes(const Action& self) {
    Bytes out;
    if (auto written = self.to_bin(out); !written) return std::unexpected(std::move(written.error()));
    return out;
}

// "<yelv.Action: eosio.token::transfer(...) [alice@active]>": the data is not shown.
std::string action_repr(const Action& self) {
    std::string levels = "[";
    for (std::size_t i = 0; i < self.authorization.size(); ++i) {
        if (i > 0) levels += ", ";
        levels += self.authorization[i].to_string();
    }
    levels += ']';
    return fmt::format("<yelv.Action: {}::{}(...) {}>", self.account, self.name, levels);
}

// A dict is compared with the action's record when its "data" is a str (the
// record writes the data as hexadecimal text), else with the decoded form. An
// action whose form cannot be built equals no dict.
std::expected<bool, Raised> action_equals_dict(const Action& self, PyObject* other) {
    Ref key = Ref::steal(PyUnicode_FromString("data"));
    if (!key) return std::unexpected(Raised{});
    Ref data = Ref::steal(PyObject_GetItem(other, key.get()));  // KeyError when there is none
    if (!data) return std::unexpected(Raised{});
    Ref built;
    if (PyUnicode_Check(data.get())) {
        built = from_json(self.to_record());
    } else if (auto decoded = action_decoded(self)) {
        built = std::move(*decoded);
    }
    if (!built) {
        PyErr_Clear();
        return false;
    }
    // The built dict's own equality, whatever the other dict's class defines.
    Ref result = Ref::steal(PyDict_Type.tp_richcompare(built.get(), other, Py_EQ));
    if (!result) return std::unexpected(Raised{});
    return result.get() == Py_True;
}

std::expected<bool, Raised> action_equals(const Action& self, PyObject* other) {
    if (PyDict_Check(other)) return action_equals_dict(self, other);
    const auto* action = instance_of<PyAction>(other);
    return action != nullptr && self == action->value;
}

// ---- members ---------------------------------------------------------------------------

[[maybe_unused]] const MemberGroup& level_members = members<PyPermissionLevel>(
    constructor<&make_level>, static_method<"from_py(other)", &level_from_py_object>,
    getter<"actor", &level_actor>, getter<"permission", &level_permission>,
    method<"__bytes__($self)", &level_bytes>, str<&level_text>, common_repr<&level_text>, equality<&level_equals>);

[[maybe_unused]] const MemberGroup& action_members = members<PyAction>(
    constructor<&make_action>, getter<"account", &action_account>, getter<"name", &action_name>,
    getter<"authorization", &action_authorization>, getter<"data", &action_data>,
    method<"decoded($self)", &action_decoded>, method<"decode_data($self)", &action_decode_data>,
    method<"decode_data_with_abi($self, abi)", &action_decode_data_with_abi>,
    method<"to_dict($self)", &action_to_dict>, method<"__bytes__($self)", &action_bytes>, repr<&action_repr>,
    equality<&action_equals>);

}  // namespace

}  // namespace yelv::py
