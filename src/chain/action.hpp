#pragma once
// Actions as a transaction carries them: the contract account, the action's
// name, the permission levels that authorize it and its arguments in the
// chain's binary form. The arguments are made and read through the built-in
// ABI registered under the account's text, with the action's name as type.

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "abi/error.hpp"
#include "bytestream.hpp"
#include "error.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "types/name.hpp"

namespace yelv::abi {
class ABI;
}

namespace yelv::chain {

// One authorizing pair, written actor@permission.
struct PermissionLevel {
    Name actor;
    Name permission;

    // "alice@active"; also the debug text.
    [[nodiscard]] std::string to_string() const;
    [[nodiscard]] std::string debug() const { return to_string(); }
    // {"actor": "...", "permission": "..."}
    [[nodiscard]] json::Value to_json() const;
    // The actor's 8 bytes, then the permission's.
    void to_bin(Bytes& out) const;

    // An object with the string members "actor" and "permission" (any order,
    // others read over), or an array of the two strings, actor first.
    [[nodiscard]] static std::expected<PermissionLevel, json::Error> read_json(json::Reader& reader);
    // A JSON array of levels in the form above.
    [[nodiscard]] static std::expected<std::vector<PermissionLevel>, json::Error> read_json_list(json::Reader& reader);

    bool operator==(const PermissionLevel&) const = default;
};

class ActionError final : public Error {
public:
    struct FieldType {
        std::string field_name;
        json::Value value;
    };
    struct Name {
        InvalidName source;
    };
    struct FromHex {
        HexError source;
    };
    struct FromJson {
        json::Error source;
    };
    struct ABI {
        abi::ABIError source;
    };
    struct InvalidValue {
        std::string message;
    };
    YELV_ERROR_KINDS(ActionError, FieldType, Name, FromHex, FromJson, ABI, InvalidValue)

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] const Error* source() const noexcept override;
    // The older name of source().
    [[nodiscard]] const Error* cause() const noexcept { return source(); }
    [[nodiscard]] std::string debug() const override;
};

struct Action {
    Name account;
    Name name;
    std::vector<PermissionLevel> authorization;
    Bytes data;

    // Reads "account", "name", "authorization" and "data"; a string "data" is
    // hexadecimal bytes, any other "data" is encoded through the account's ABI.
    [[nodiscard]] static std::expected<Action, ActionError> from_json(const json::Value& value);
    // The text of the string member `field` of value, as a view into value.
    [[nodiscard]] static std::expected<std::string_view, ActionError> conv_action_field_str(const json::Value& value,
                                                                                          std::string_view field);
    // The action with data replaced by the value encoded through the account's ABI.
    [[nodiscard]] static std::expected<Action, ActionError> with_data(Action action, const json::Value& value);

    // The arguments decoded as JSON; bytes after the value are ignored.
    [[nodiscard]] std::expected<json::Value, abi::ABIError> decode_data() const;
    [[nodiscard]] std::expected<json::Value, abi::ABIError> decode_data_with_abi(const abi::ABI& abi) const;
    // {"account", "name", "authorization", "data" (decoded)}.
    [[nodiscard]] std::expected<json::Value, abi::ABIError> to_json() const;
    [[nodiscard]] std::expected<json::Value, abi::ABIError> to_json_with_abi(const abi::ABI& abi) const;
    // The plain record: {"account", "name", "authorization", "data" (lowercase hexadecimal)}.
    [[nodiscard]] json::Value to_record() const;

    // account, name, the levels with their count, the data with its length; a
    // count or length of 2^32 or more is refused.
    [[nodiscard]] std::expected<void, SerializeError> to_bin(Bytes& out) const;
    // "Action(eosio.token::transfer [alice@active] data=01ff)"
    [[nodiscard]] std::string debug() const;

    bool operator==(const Action&) const = default;
};

// "[" and the actions' debug texts joined by ", " and "]".
[[nodiscard]] std::string debug_actions(std::span<const Action> actions);

}  // namespace yelv::chain
