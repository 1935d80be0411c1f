#pragma once
// yelv.chain.PermissionLevel and yelv.chain.Action: the library's permission
// levels and actions as Python classes. Other classes (the transaction's
// action lists) make Action objects with make<PyAction>.

#include "python.hpp"

#include <optional>
#include <string_view>

#include "binding.hpp"
#include "chain/action.hpp"

namespace yelv::py {

struct PyPermissionLevel : Object<chain::PermissionLevel> {
    static constexpr FixedString name = "yelv.chain.PermissionLevel";
    static constexpr FixedString signature = "PermissionLevel(actor, permission)";
};

struct PyAction : Object<chain::Action> {
    static constexpr FixedString name = "yelv.chain.Action";
    static constexpr FixedString signature = "Action(account, name, authorization, data)";
};

// An action's data encoded from Python objects through the built-in ABI of the
// account's text, the action's name being the type; nothing when there is no
// such ABI or the fast way cannot encode it (the caller then converts the data
// to JSON and encodes that, which raises the error). The data must be a
// plain_json_value (source.hpp).
[[nodiscard]] std::optional<Bytes> encode_action_data(std::string_view account, std::string_view name,
                                                      PyObject* data);

}  // namespace yelv::py
