/*
 * Converts actions and permission levels between JSON values, typed JSON reading, binary encoding
 * and debug text, and describes the errors of these conversions. An action's data is binary;
 * turning JSON arguments into it, or back, uses the ABI that abi::registry holds for the action's
 * account, with the action's name as the type. Action::from_json accepts data either as hex text
 * or as JSON to encode. to_json decodes the data, while to_record keeps it as it is, and
 * head_members builds the members that both JSON forms share.
 */
#include "chain/action.hpp"

#include <utility>

#include <fmt/format.h>

#include "abi/abi.hpp"
#include "abi/registry.hpp"
#include "json/forms.hpp"
#include "json/writer.hpp"

namespace yelv::chain {

namespace {

// Member order matters: read_record hands the callback index 0 for actor and 1 for permission.
constexpr json::RecordMember kPermissionLevelMembers[] = {{"actor"}, {"permission"}};
constexpr json::RecordShape kPermissionLevelShape{"struct PermissionLevel", "struct PermissionLevel with 2 elements",
                                                  kPermissionLevelMembers};

// A static null, so member_or_null can return a reference that outlives the call.
const json::Value kNull;

// The member of an object, or null when value is not an object or lacks it.
const json::Value& member_or_null(const json::Value& value, std::string_view key) noexcept {
    // A non-object value and a missing key both map to kNull.
    const json::Value* found = value.find(key);
    return found != nullptr ? *found : kNull;
}

std::expected<Bytes, abi::ABIError> encode_data(const abi::ABI& abi, std::string_view type, const json::Value& value) {
    Bytes out;
    // Writes into fresh Bytes; an ABI error is passed on as it is.
    if (auto done = abi.encode_variant_(true, out, type, value); !done) return std::unexpected(std::move(done.error()));
    return out;
}

std::expected<Bytes, ActionError> encode_with_registry(std::string_view account, std::string_view type,
                                                       const json::Value& value) {
    // A failed lookup by account and a failed encoding both become ActionError::ABI.
    auto abi = abi::registry::get_abi(account);
    if (!abi) return std::unexpected(ActionError::ABI{std::move(abi.error())});
    auto bytes = encode_data(**abi, type, value);
    if (!bytes) return std::unexpected(ActionError::ABI{std::move(bytes.error())});
    return std::move(*bytes);
}

// "account", "name" and "authorization": the members that precede "data".
json::Object head_members(const Action& action) {
    json::Object out;
    // Four slots: the three members set here and the "data" member that each caller adds.
    out.reserve(4);
    out.insert_or_assign("account", json::to_json(action.account));
    out.insert_or_assign("name", json::to_json(action.name));
    json::Array levels;
    levels.reserve(action.authorization.size());
    for (const auto& level : action.authorization) levels.push_back(level.to_json());
    out.insert_or_assign("authorization", std::move(levels));
    return out;
}

}  // namespace

// ---- PermissionLevel ---------------------------------------------------------------

std::string PermissionLevel::to_string() const { return fmt::format("{}@{}", actor, permission); }

json::Value PermissionLevel::to_json() const {
    json::Object out;
    out.reserve(2);
    out.insert_or_assign("actor", json::to_json(actor));
    out.insert_or_assign("permission", json::to_json(permission));
    return out;
}

void PermissionLevel::to_bin(Bytes& out) const {
    // Actor then permission, the order of the binary form.
    actor.to_bin(out);
    permission.to_bin(out);
}

std::expected<PermissionLevel, json::Error> PermissionLevel::read_json(json::Reader& reader) {
    PermissionLevel level;
    auto done = reader.read_record(kPermissionLevelShape, [&](std::size_t member) -> std::expected<void, json::Error> {
        auto name = json::read_name(reader);
        if (!name) return std::unexpected(std::move(name.error()));
        (member == 0 ? level.actor : level.permission) = *name;
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return level;
}

std::expected<std::vector<PermissionLevel>, json::Error> PermissionLevel::read_json_list(json::Reader& reader) {
    std::vector<PermissionLevel> levels;
    // Each list element is read as one level, and an element's error is returned from the
    // callback.
    auto done = reader.read_list([&]() -> std::expected<void, json::Error> {
        auto level = read_json(reader);
        if (!level) return std::unexpected(std::move(level.error()));
        levels.push_back(*level);
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return levels;
}

// ---- ActionError ---------------------------------------------------------------------

std::string ActionError::message() const {
    return std::visit(Overloaded{
                          [](const FieldType& e) {
                              // The value is shown through json::debug, so a missing member shows
                              // as the debug form of null.
                              return fmt::format("Cannot convert action['{}'] to str, actual type: {}", e.field_name,
                                                 json::debug(e.value));
                          },
                          [](const Name&) { return std::string("Invalid name"); },
                          [](const FromHex&) { return std::string("invalid hex representation"); },
                          [](const FromJson&) { return std::string("could not match JSON object to action"); },
                          [](const ABI&) { return std::string("ABI error"); },
                          [](const InvalidValue& e) { return fmt::format("Invalid value: {}", e.message); },
                      },
                      kind_);
}

const Error* ActionError::source() const noexcept {
    // FieldType and InvalidValue carry no nested error; every other kind keeps its cause in
    // source.
    return std::visit(Overloaded{
                          [](const FieldType&) -> const Error* { return nullptr; },
                          [](const InvalidValue&) -> const Error* { return nullptr; },
                          [](const auto& e) -> const Error* { return &e.source; },
                      },
                      kind_);
}

std::string ActionError::debug() const {
    return std::visit(Overloaded{
                          [](const FieldType& e) {
                              return debug_record("FieldType", {{"field_name", debug_quote(e.field_name)},
                                                                {"value", json::debug(e.value)}});
                          },
                          [](const Name& e) { return debug_record("Name", {{"source", e.source.debug()}}); },
                          [](const FromHex& e) { return debug_record("FromHex", {{"source", e.source.debug()}}); },
                          [](const FromJson& e) { return debug_record("FromJson", {{"source", e.source.debug()}}); },
                          [](const ABI& e) { return debug_record("ABI", {{"source", e.source.debug()}}); },
                          [](const InvalidValue& e) {
                              return debug_record("InvalidValue", {{"message", debug_quote(e.message)}});
                          },
                      },
                      kind_);
}

// ---- Action --------------------------------------------------------------------------

std::expected<std::string_view, ActionError> Action::conv_action_field_str(const json::Value& value,
                                                                          std::string_view field) {
    // A missing member, or a value that is not an object, reports FieldType with a null value. The
    // returned view points into value's string, so it is valid only while value is.
    const json::Value& member = member_or_null(value, field);
    if (const std::string* text = member.as_string()) return std::string_view(*text);
    return std::unexpected(ActionError::FieldType{std::string(field), member});
}

std::expected<Action, ActionError> Action::from_json(const json::Value& value) {
    // Checks run in a fixed order: account and name must be strings, then authorization is read,
    // then data, then both names are parsed. The first failure is returned.
    auto account_text = conv_action_field_str(value, "account");
    if (!account_text) return std::unexpected(std::move(account_text.error()));
    auto name_text = conv_action_field_str(value, "name");
    if (!name_text) return std::unexpected(std::move(name_text.error()));

    // The levels are read by the typed reader from the member's compact text,
    // so that their errors read like those of every other record.
    const std::string authorization_text = json::to_string(member_or_null(value, "authorization"));
    auto authorization = json::read_document(authorization_text, PermissionLevel::read_json_list);
    if (!authorization) return std::unexpected(ActionError::FromJson{std::move(authorization.error())});

    Bytes data;
    const json::Value& data_value = member_or_null(value, "data");
    // String data is hex of the encoded bytes. Any other value, including an absent one, is
    // encoded as the type named by the action's name.
    if (const std::string* hex = data_value.as_string()) {
        auto bytes = Bytes::from_hex(*hex);
        if (!bytes) return std::unexpected(ActionError::FromHex{std::move(bytes.error())});
        data = std::move(*bytes);
    } else {
        // The ABI is looked up by the account's text as given, before it is parsed as a name.
        auto bytes = encode_with_registry(*account_text, *name_text, data_value);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        data = std::move(*bytes);
    }

    // When data is not hex, an account text that is not a valid name is first used for the ABI
    // lookup, so that lookup's error is reported before any name error.
    auto account = yelv::Name::new_(*account_text);
    if (!account) return std::unexpected(ActionError::Name{std::move(account.error())});
    auto name = yelv::Name::new_(*name_text);
    if (!name) return std::unexpected(ActionError::Name{std::move(name.error())});
    return Action{*account, *name, std::move(*authorization), std::move(data)};
}

std::expected<Action, ActionError> Action::with_data(Action action, const json::Value& value) {
    // Only data is replaced; account, name and authorization stay as passed.
    auto bytes = encode_with_registry(action.account.text(), action.name.text(), value);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    action.data = std::move(*bytes);
    return action;
}

std::expected<json::Value, abi::ABIError> Action::decode_data_with_abi(const abi::ABI& abi) const {
    ByteStream stream(data.view());
    // type owns the name's text and lives through the call, so the view given to the ABI stays
    // valid.
    const NameText type = name.text();
    return abi.decode_variant_(stream, type.view());
}

std::expected<json::Value, abi::ABIError> Action::decode_data() const {
    auto abi = abi::registry::get_abi(account.text());
    if (!abi) return std::unexpected(std::move(abi.error()));
    return decode_data_with_abi(**abi);
}

std::expected<json::Value, abi::ABIError> Action::to_json_with_abi(const abi::ABI& abi) const {
    auto decoded = decode_data_with_abi(abi);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    // Data is decoded first, so an ABI failure returns before any member is built.
    json::Object out = head_members(*this);
    out.insert_or_assign("data", std::move(*decoded));
    return out;
}

std::expected<json::Value, abi::ABIError> Action::to_json() const {
    auto abi = abi::registry::get_abi(account.text());
    if (!abi) return std::unexpected(std::move(abi.error()));
    return to_json_with_abi(**abi);
}

json::Value Action::to_record() const {
    json::Object out = head_members(*this);
    // Data stays as raw bytes, converted by the json::to_json overload for Bytes.
    out.insert_or_assign("data", json::to_json(data));
    return out;
}

// Account, name, the length-prefixed list of levels, then data through write_bytes. A failing
// length write returns before any level is written.
std::expected<void, SerializeError> Action::to_bin(Bytes& out) const {
    account.to_bin(out);
    name.to_bin(out);
    if (auto count = write_length(authorization.size(), out); !count) return count;
    for (const auto& level : authorization) level.to_bin(out);
    return write_bytes(data.view(), out);
}

std::string Action::debug() const {
    std::string levels = "[";
    for (std::size_t i = 0; i < authorization.size(); ++i) {
        if (i > 0) levels += ", ";
        levels += authorization[i].to_string();
    }
    levels += ']';
    // Example: account a, name b, one level c@d and data bytes 1 and 2 give "Action(a::b [c@d]
    // data=0102)".
    return fmt::format("Action({}::{} {} data={})", account, name, levels, data.to_hex());
}

std::string debug_actions(std::span<const Action> actions) {
    // Empty input gives "[]"; entries are separated by ", ".
    std::string out = "[";
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (i > 0) out += ", ";
        out += actions[i].debug();
    }
    out += ']';
    return out;
}

}  // namespace yelv::chain
