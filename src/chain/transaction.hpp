#pragma once
// Transactions: read from JSON, packed into the chain's binary form, linked to
// a chain through a node (reference block, chain id, expiration), digested and
// signed into a SignedTransaction, which is sent to the node.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "api.hpp"
#include "bytestream.hpp"
#include "chain/action.hpp"
#include "convert.hpp"
#include "error.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "types/crypto.hpp"
#include "types/time.hpp"
#include "types/types.hpp"
#include "types/varint.hpp"

namespace yelv::chain {

class TransactionError final : public Error {
public:
    struct UnknownField {
        std::string field;
    };
    struct Conversion {
        ConversionError source;
    };
    struct DateTimeParse {
        TimeError source;
    };
    struct InvalidAction {
        ActionError source;
    };
    struct Unlinked {
        std::string message;
    };
    struct Network {
        std::string message;
        api::HttpError source;
    };
    struct InvalidChainId {
        std::string chain_id;
        HexError source;
    };
    struct FromJson {
        json::Error source;
    };
    struct Nodeos {
        std::string message;
    };
    // The private key could not sign the digest (it is not a usable K1 key).
    struct Signing {
        SigningError source;
    };
    // The transaction has no binary form: a count or length of 2^32 or more.
    struct Packing {
        SerializeError source;
    };
    YELV_ERROR_KINDS(TransactionError, UnknownField, Conversion, DateTimeParse, InvalidAction, Unlinked, Network,
                     InvalidChainId, FromJson, Nodeos, Signing, Packing)

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] const Error* source() const noexcept override;
    [[nodiscard]] std::string debug() const override;
};

class SignedTransaction;

// A transaction extension: its type and its data.
using Extension = std::pair<std::uint16_t, Bytes>;

struct Transaction {
    // The wire fields, in their binary order.
    TimePointSec expiration;
    std::uint16_t ref_block_num = 0;
    std::uint32_t ref_block_prefix = 0;
    VarUint32 max_net_usage_words;
    std::uint8_t max_cpu_usage_ms = 0;
    VarUint32 delay_sec;
    std::vector<Action> context_free_actions;
    std::vector<Action> actions;
    std::vector<Extension> transaction_extensions;
    // Set by link; never packed or shown in the JSON forms.
    std::optional<Checksum256> chain_id;
    std::shared_ptr<api::APIClient> client;

    // The members of a JSON object set the fields of their keys; absent keys keep the defaults.
    [[nodiscard]] static std::expected<Transaction, TransactionError> from_json(const json::Value& value);

    // The wire fields in the chain's binary form; a count or length of 2^32 or
    // more is refused.
    [[nodiscard]] std::expected<void, SerializeError> to_bin(Bytes& out) const;

    // Asks the node (not null) for its chain info and sets the reference block, the chain
    // id, the expiration (head block time + 120 s) and the client.
    [[nodiscard]] std::expected<void, TransactionError> link(std::shared_ptr<api::APIClient> node);

    // SHA-256 of the chain id, the packed transaction and the context-free data's digest.
    [[nodiscard]] std::expected<Checksum256, TransactionError> sig_digest(std::span<const std::uint8_t> cfd) const;

    // A signed copy of the transaction; the transaction is unchanged.
    [[nodiscard]] std::expected<SignedTransaction, TransactionError> sign(const PrivateKey& key) const;

    // "Transaction { expiration: TimePointSec(0), ref_block_num: 0, ..., client: None }"
    [[nodiscard]] std::string debug() const;
};

// A transaction with its signatures, as it is sent to a node. Only
// Transaction::sign makes one, and nothing changes it afterwards.
class SignedTransaction {
public:
    [[nodiscard]] const Transaction& tx() const noexcept { return tx_; }
    [[nodiscard]] const std::vector<Signature>& signatures() const noexcept { return signatures_; }
    [[nodiscard]] const Bytes& packed_context_free_data() const noexcept { return packed_context_free_data_; }
    [[nodiscard]] bool compression() const noexcept { return compression_; }

    // The request body of "/v1/chain/push_transaction": "signatures",
    // "compression", "packed_context_free_data" and "packed_trx".
    [[nodiscard]] json::Value to_json() const;

    // Pushes the transaction to the node of its client; an error status fails with Network.
    [[nodiscard]] std::expected<json::Value, TransactionError> send() const;
    // As send, but a reply with an error status is returned like any other.
    [[nodiscard]] std::expected<json::Value, TransactionError> send_unchecked() const;

private:
    friend struct Transaction;
    SignedTransaction(Transaction tx, Bytes packed, std::vector<Signature> signatures)
        : tx_(std::move(tx)), packed_trx_(std::move(packed)), signatures_(std::move(signatures)) {}

    Transaction tx_;
    Bytes packed_trx_;  // tx_ packed, as signed
    std::vector<Signature> signatures_;
    Bytes packed_context_free_data_;
    bool compression_ = false;
};

}  // namespace yelv::chain
