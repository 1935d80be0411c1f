#pragma once
// yelv.chain.PermissionLevel and yelv.chain.Action: the library's permission
// levels and actions as Python classes. Other classes (the transaction's
// action lists) make Action objects with make<PyAction>.

#include "python.hpp"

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

}  // namespace yelv::py
