#pragma once
// yelv.chain.Transaction, yelv.chain.SignedTransaction and yelv.chain.push_action:
// the transaction pipeline step by step (made from a dict, linked through an
// APIClient, signed with a PrivateKey, sent) and in one call.

#include "python.hpp"

#include <expected>
#include <string_view>

#include "apiclient.hpp"
#include "binding.hpp"
#include "chain/transaction.hpp"
#include "crypto.hpp"
#include "errors.hpp"

namespace yelv::py {

struct PyTransaction : Object<chain::Transaction> {
    static constexpr FixedString name = "yelv.chain.Transaction";
    static constexpr FixedString signature = "Transaction(tx)";
};

// Made only by Transaction.sign: the class has no constructor.
struct PySignedTransaction : Object<chain::SignedTransaction> {
    static constexpr FixedString name = "yelv.chain.SignedTransaction";
    static constexpr FixedString signature = "";
};

// yelv.chain.push_action(client, actor, signing_key, contract, action, args):
// builds, links, signs and sends one action and checks the node's trace.
std::expected<void, Raised> push_action(const PyAPIClient& client, std::string_view actor,
                                        const PyPrivateKey& signing_key, std::string_view contract,
                                        std::string_view action, PyObject* args);

}  // namespace yelv::py
