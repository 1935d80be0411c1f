#pragma once
// One contract action run on a chain in a single call, and the reading of a
// node's push_transaction reply as a transaction trace. Diagnostics events of
// both go to the target "yelv::chain".

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "api.hpp"
#include "chain/transaction.hpp"
#include "json/value.hpp"
#include "types/crypto.hpp"
#include "types/name.hpp"

namespace yelv::chain {

// The lines read from a trace: the console outputs of a transaction that ran,
// or (as the error) the lines that tell why it did not. Each line is the JSON
// text of a value, or one of the texts "malformed trace" and "Unhandled case!! ...".
using TraceLines = std::expected<std::vector<std::string>, std::vector<std::string>>;

// Builds the action (authorized by actor@active, arguments encoded through the
// contract's built-in ABI), wraps it in a transaction, links it through the
// client, signs it with the key, sends it and reads the reply as a trace.
[[nodiscard]] std::expected<void, TransactionError> push_action(std::shared_ptr<api::APIClient> client, Name actor,
                                                                const PrivateKey& key, Name contract, Name action,
                                                                const json::Value& data);

// The console lines of a reply with "processed", or the failure lines of any other reply.
[[nodiscard]] TraceLines parse_trace(const json::Value& trace);

// Emits the lines of the trace as events and turns a failed transaction into Nodeos.
[[nodiscard]] std::expected<void, TransactionError> log_tx_trace(const json::Value& trace);

}  // namespace yelv::chain
