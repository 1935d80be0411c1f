/*
 * Reads a transaction from a JSON object one member at a time, packs it into the chain's binary
 * form, fills its reference block, chain id and expiration from a node's chain info, and digests
 * and signs it into a SignedTransaction that is posted back to the node. The usual order of calls
 * is from_json, then link, then sign, then send. sign and sig_digest need the chain id that link
 * sets, and send needs the client that link stores, which the signed copy carries inside its own
 * Transaction. The signed copy keeps the exact packed bytes that were digested, so later changes
 * to the source transaction do not reach what is sent.
 */
#include "chain/transaction.hpp"

#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "abiserializable.hpp"
#include "hash.hpp"
#include "json/forms.hpp"
#include "json/writer.hpp"

namespace yelv::chain {

namespace {

// Node API paths: link passes the first to get, and send and send_unchecked post the signed
// transaction's body to the second.
constexpr std::string_view kGetInfoPath = "/v1/chain/get_info";
constexpr std::string_view kPushTransactionPath = "/v1/chain/push_transaction";
// How long a linked transaction stays valid after the node's head block time.
constexpr std::uint32_t kExpirationSeconds = 120;

// Extensions are read only in array form, [type, data]. Both description texts name that form in
// the reader's errors.
constexpr json::RecordMember kExtensionMembers[] = {{"type"}, {"data"}};
constexpr json::RecordShape kExtensionShape{"a tuple of size 2", "a tuple of size 2", kExtensionMembers,
                                            /*object_form=*/false};

using Result = std::expected<void, TransactionError>;

// Accepts what convert::variant_to_uint accepts: an unsigned JSON integer, decimal text, or text
// starting with "0x". A value outside T fails; for example, 300 for the one-byte max_cpu_usage_ms
// gives an IntPrecision error wrapped in Conversion. out is written only on success.
template <convert::UnsignedTarget T>
Result read_uint(const json::Value& value, T& out) {
    auto n = convert::variant_to_uint<T>(value);
    if (!n) return std::unexpected(TransactionError::Conversion{std::move(n.error())});
    out = *n;
    return {};
}

// The value is range-checked as a 32-bit unsigned first, so 2^32 fails here before any VarUint32
// is made.
Result read_var_uint32(const json::Value& value, VarUint32& out) {
    std::uint32_t n = 0;
    if (auto done = read_uint(value, n); !done) return done;
    out = VarUint32(n);
    return {};
}

// Only a JSON string is accepted, and its text is parsed by TimePointSec::from_str. The two
// possible failures map to Conversion and DateTimeParse.
Result read_expiration(const json::Value& value, TimePointSec& out) {
    auto text = convert::variant_to_str(value);
    if (!text) return std::unexpected(TransactionError::Conversion{std::move(text.error())});
    auto time = TimePointSec::from_str(*text);
    if (!time) return std::unexpected(TransactionError::DateTimeParse{std::move(time.error())});
    out = *time;
    return {};
}

// Each item goes through Action::from_json, and the first failing action ends the read. out is
// replaced only after every item has succeeded.
Result read_actions(const json::Value& value, std::vector<Action>& out) {
    const json::Array* items = value.as_array();
    if (items == nullptr) {
        return std::unexpected(TransactionError::InvalidAction{
            ActionError::InvalidValue{"cannot create Vec<Action> from JSON value that is not an array"}});
    }
    std::vector<Action> actions;
    actions.reserve(items->size());
    for (const json::Value& item : *items) {
        auto action = Action::from_json(item);
        if (!action) return std::unexpected(TransactionError::InvalidAction{std::move(action.error())});
        actions.push_back(std::move(*action));
    }
    out = std::move(actions);
    return {};
}

// read_record calls the callback with each member's index in kExtensionShape. Index 0 is the u16
// type, and any other index is the bytes read by json::read_bytes.
std::expected<Extension, json::Error> read_extension(json::Reader& reader) {
    Extension extension;
    auto done = reader.read_record(kExtensionShape, [&](std::size_t member) -> std::expected<void, json::Error> {
        if (member == 0) {
            auto type = reader.read_unsigned<std::uint16_t>("u16");
            if (!type) return std::unexpected(std::move(type.error()));
            extension.first = *type;
        } else {
            auto data = json::read_bytes(reader);
            if (!data) return std::unexpected(std::move(data.error()));
            extension.second = std::move(*data);
        }
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return extension;
}

// The extensions are read by the typed reader from the member's compact text,
// so that their errors read like those of every other record.
Result read_extensions(const json::Value& value, std::vector<Extension>& out) {
    // The round trip through text costs a copy of the member but lets one typed reader decide
    // every error. A value that is not a list of two-member arrays fails as FromJson.
    const std::string text = json::to_string(value);
    auto extensions = json::read_document(text, [](json::Reader& reader) {
        std::vector<Extension> list;
        auto done = reader.read_list([&]() -> std::expected<void, json::Error> {
            auto extension = read_extension(reader);
            if (!extension) return std::unexpected(std::move(extension.error()));
            list.push_back(std::move(*extension));
            return {};
        });
        if (!done) return std::expected<std::vector<Extension>, json::Error>(std::unexpected(std::move(done.error())));
        return std::expected<std::vector<Extension>, json::Error>(std::move(list));
    });
    if (!extensions) return std::unexpected(TransactionError::FromJson{std::move(extensions.error())});
    out = std::move(*extensions);
    return {};
}

// Keys are compared exactly. Any key outside the nine wire fields, including chain_id and client,
// fails the whole read with UnknownField.
Result read_member(const json::Member& member, Transaction& tx) {
    const std::string_view key = member.key;
    const json::Value& value = member.value;
    if (key == "expiration") return read_expiration(value, tx.expiration);
    if (key == "ref_block_num") return read_uint(value, tx.ref_block_num);
    if (key == "ref_block_prefix") return read_uint(value, tx.ref_block_prefix);
    if (key == "max_net_usage_words") return read_var_uint32(value, tx.max_net_usage_words);
    if (key == "max_cpu_usage_ms") return read_uint(value, tx.max_cpu_usage_ms);
    if (key == "delay_sec") return read_var_uint32(value, tx.delay_sec);
    if (key == "context_free_actions") return read_actions(value, tx.context_free_actions);
    if (key == "actions") return read_actions(value, tx.actions);
    if (key == "transaction_extensions") return read_extensions(value, tx.transaction_extensions);
    return std::unexpected(TransactionError::UnknownField{std::string(key)});
}

TransactionError nodeos(std::string_view message) { return TransactionError::Nodeos{std::string(message)}; }

// The text of a string member of the chain info, or the Nodeos error naming it.
std::expected<std::string_view, TransactionError> info_text(const json::Value& info, std::string_view key) {
    // A missing member and a non-string member give the same error. The returned view points into
    // info, so it is valid only while info lives, which in link is the whole call.
    const json::Value* member = info.find(key);
    const std::string* text = member != nullptr ? member->as_string() : nullptr;
    if (text == nullptr) return std::unexpected(nodeos(fmt::format("chain info '{}' is not a string", key)));
    return std::string_view(*text);
}

// Gives "[]" for no extensions; otherwise it gives "(type, data)" pairs joined by ", ", in the
// same bracketed shape as debug_actions.
std::string debug_extensions(const std::vector<Extension>& extensions) {
    std::string out = "[";
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("({}, {})", extensions[i].first, extensions[i].second.debug());
    }
    out += ']';
    return out;
}

}  // namespace

// ---- TransactionError ----------------------------------------------------------------

std::string TransactionError::message() const {
    // Only UnknownField, Unlinked, Network, InvalidChainId and Nodeos put their own details in the
    // text, and Network adds its source's message on a second line. The other kinds name the
    // failure and leave the detail to source().
    return std::visit(
        Overloaded{
            [](const UnknownField& e) { return fmt::format("unknown field: '{}'", e.field); },
            [](const Conversion&) { return std::string("cannot convert field to required target type"); },
            [](const DateTimeParse&) { return std::string("cannot parse date/time"); },
            [](const InvalidAction&) { return std::string("invalid action"); },
            [](const Unlinked& e) { return fmt::format("unlinked transaction: {}", e.message); },
            [](const Network& e) { return fmt::format("network error: {}\ndetails: {}", e.message, e.source.message()); },
            [](const InvalidChainId& e) { return fmt::format("invalid chain id: {}", e.chain_id); },
            [](const FromJson&) { return std::string("could not match JSON object to transaction"); },
            [](const Nodeos& e) { return fmt::format("Nodeos error: {}", e.message); },
            [](const Signing&) { return std::string("cannot sign transaction"); },
            [](const Packing&) { return std::string("cannot pack transaction"); },
        },
        kind_);
}

// UnknownField, Unlinked and Nodeos carry only text. Every other kind holds a source member, which
// the generic lambda returns, so a new kind without one would not compile here.
const Error* TransactionError::source() const noexcept {
    return std::visit(Overloaded{
                          [](const UnknownField&) -> const Error* { return nullptr; },
                          [](const Unlinked&) -> const Error* { return nullptr; },
                          [](const Nodeos&) -> const Error* { return nullptr; },
                          [](const auto& e) -> const Error* { return &e.source; },
                      },
                      kind_);
}

// Renders each kind as a record named after it, with string fields quoted and sources in their own
// debug form.
std::string TransactionError::debug() const {
    return std::visit(
        Overloaded{
            [](const UnknownField& e) { return debug_record("UnknownField", {{"field", debug_quote(e.field)}}); },
            [](const Conversion& e) { return debug_record("Conversion", {{"source", e.source.debug()}}); },
            [](const DateTimeParse& e) { return debug_record("DateTimeParse", {{"source", e.source.debug()}}); },
            [](const InvalidAction& e) { return debug_record("InvalidAction", {{"source", e.source.debug()}}); },
            [](const Unlinked& e) { return debug_record("Unlinked", {{"message", debug_quote(e.message)}}); },
            [](const Network& e) {
                return debug_record("Network", {{"message", debug_quote(e.message)}, {"source", e.source.debug()}});
            },
            [](const InvalidChainId& e) {
                return debug_record("InvalidChainId",
                                    {{"chain_id", debug_quote(e.chain_id)}, {"source", e.source.debug()}});
            },
            [](const FromJson& e) { return debug_record("FromJson", {{"source", e.source.debug()}}); },
            [](const Nodeos& e) { return debug_record("Nodeos", {{"message", debug_quote(e.message)}}); },
            [](const Signing& e) { return debug_record("Signing", {{"source", e.source.debug()}}); },
            [](const Packing& e) { return debug_record("Packing", {{"source", e.source.debug()}}); },
        },
        kind_);
}

// ---- Transaction ---------------------------------------------------------------------

std::expected<Transaction, TransactionError> Transaction::from_json(const json::Value& value) {
    // A non-object value fails as Conversion. Members are applied in the object's order, and the
    // first failing one ends the read, so no partial transaction is ever returned.
    auto object = convert::variant_to_object(value);
    if (!object) return std::unexpected(TransactionError::Conversion{std::move(object.error())});
    Transaction tx;
    for (const json::Member& member : **object) {
        if (auto done = read_member(member, tx); !done) return std::unexpected(std::move(done.error()));
    }
    return tx;
}

// The order of these writes is the wire order and must not change: the two-byte and four-byte
// little-endian reference fields, max_cpu_usage_ms as one raw byte, the two VarUint32 fields in
// their own encoding, then the three lists. chain_id and client are not written.
std::expected<void, SerializeError> Transaction::to_bin(Bytes& out) const {
    expiration.to_bin(out);
    append_le<2>(out, ref_block_num);
    append_le<4>(out, ref_block_prefix);
    max_net_usage_words.to_bin(out);
    out.push_back(max_cpu_usage_ms);
    delay_sec.to_bin(out);
    if (auto written = yelv::to_bin(context_free_actions, out); !written) return written;
    if (auto written = yelv::to_bin(actions, out); !written) return written;
    return yelv::to_bin(transaction_extensions, out);
}

// Fields are assigned as each step succeeds, so a failure partway leaves the earlier ones changed.
// For example, a bad head_block_time leaves the new reference block and chain id in place but sets
// no client.
std::expected<void, TransactionError> Transaction::link(std::shared_ptr<api::APIClient> node) {
    auto info = node->get(kGetInfoPath);
    if (!info) return std::unexpected(TransactionError::Network{"cannot get chain info", std::move(info.error())});

    auto block_id_text = info_text(*info, "last_irreversible_block_id");
    if (!block_id_text) return std::unexpected(std::move(block_id_text.error()));
    auto block_id = Checksum256::from_hex(*block_id_text);
    if (!block_id) return std::unexpected(nodeos("chain info 'last_irreversible_block_id' is not an hex value"));
    const auto& id = block_id->bytes();
    // ref_block_num is bytes 2 and 3 of the block id read big-endian, so 0x12 and 0x34 give
    // 0x1234. ref_block_prefix is bytes 8 to 11 read little-endian, so 01 02 03 04 give
    // 0x04030201.
    ref_block_num = static_cast<std::uint16_t>(id[2] << 8 | id[3]);
    ref_block_prefix = static_cast<std::uint32_t>(id[8]) | static_cast<std::uint32_t>(id[9]) << 8 |
                       static_cast<std::uint32_t>(id[10]) << 16 | static_cast<std::uint32_t>(id[11]) << 24;

    auto chain_id_text = info_text(*info, "chain_id");
    if (!chain_id_text) return std::unexpected(std::move(chain_id_text.error()));
    auto new_chain_id = Checksum256::from_hex(*chain_id_text);
    if (!new_chain_id) {
        return std::unexpected(
            TransactionError::InvalidChainId{std::string(*chain_id_text), std::move(new_chain_id.error())});
    }
    chain_id = *new_chain_id;

    auto head_text = info_text(*info, "head_block_time");
    if (!head_text) return std::unexpected(std::move(head_text.error()));
    auto head = TimePointSec::from_str(*head_text);
    if (!head) return std::unexpected(TransactionError::DateTimeParse{std::move(head.error())});
    // A head block time within two minutes of the last second a TimePointSec
    // holds leaves no room for the expiration: refused rather than wrapped around.
    if (head->seconds() > std::numeric_limits<std::uint32_t>::max() - kExpirationSeconds) {
        return std::unexpected(
            TransactionError::DateTimeParse{TimeError(TimeRangeError(TimeRangeError::Kind::SecondsTooLate))});
    }
    // For example, a head block time of 1000 seconds gives an expiration of 1120. client is stored
    // last, and only when every earlier step has succeeded.
    expiration = TimePointSec(head->seconds() + kExpirationSeconds);
    client = std::move(node);
    return {};
}

namespace {

// A fresh buffer is used on each call, so the bytes are exactly those that to_bin writes. Any
// packing failure becomes TransactionError::Packing.
std::expected<Bytes, TransactionError> packed(const Transaction& tx) {
    Bytes out;
    if (auto written = tx.to_bin(out); !written) return std::unexpected(TransactionError::Packing{written.error()});
    return out;
}

// Hashes the 32-byte chain id, then the packed transaction, then 32 more bytes: the SHA-256 of
// cfd, or 32 zero bytes when cfd is empty. An empty span therefore always yields the zero-filled
// form.
Checksum256 digest_of(const Checksum256& chain_id, const Bytes& packed_tx, std::span<const std::uint8_t> cfd) {
    Sha256 hasher;
    hasher.update(chain_id.bytes()).update(packed_tx.view());
    if (cfd.empty()) {
        constexpr Checksum256::Data kZeros{};
        hasher.update(kZeros);
    } else {
        hasher.update(sha256(cfd));
    }
    return Checksum256(hasher.finish());
}

}  // namespace

// Fails with Unlinked when link has not set a chain id. The digest comes from freshly packed
// bytes, so it reflects the fields as they are now.
std::expected<Checksum256, TransactionError> Transaction::sig_digest(std::span<const std::uint8_t> cfd) const {
    if (!chain_id) {
        return std::unexpected(TransactionError::Unlinked{"you need a chain ID to be set to compute the tx digest"});
    }
    auto packed_tx = packed(*this);
    if (!packed_tx) return std::unexpected(std::move(packed_tx.error()));
    return digest_of(*chain_id, *packed_tx, cfd);
}

// Signs the digest with empty context-free data, which matches the empty packed_context_free_data
// of the result. The packed bytes that were digested become the signed copy's packed_trx, so what
// is sent is what was signed.
std::expected<SignedTransaction, TransactionError> Transaction::sign(const PrivateKey& key) const {
    if (!chain_id) return std::unexpected(TransactionError::Unlinked{"cannot sign transaction"});
    auto packed_tx = packed(*this);
    if (!packed_tx) return std::unexpected(std::move(packed_tx.error()));
    Digest32 bytes = digest_of(*chain_id, *packed_tx, {}).bytes();
    auto signature = key.sign_digest(bytes);
    // This call comes before the signing result is checked, so the local digest copy goes through
    // wipe_secret on both the success and the failure path.
    wipe_secret(bytes.data(), bytes.size());
    if (!signature) return std::unexpected(TransactionError::Signing{std::move(signature.error())});
    return SignedTransaction(*this, std::move(*packed_tx), {std::move(*signature)});
}

// Unlike the binary and JSON forms, the debug text also shows chain_id and client, each as
// Some(...) or None.
std::string Transaction::debug() const {
    return debug_record(
        "Transaction",
        {
            {"expiration", expiration.debug()},
            {"ref_block_num", fmt::format("{}", ref_block_num)},
            {"ref_block_prefix", fmt::format("{}", ref_block_prefix)},
            {"max_net_usage_words", max_net_usage_words.debug()},
            {"max_cpu_usage_ms", fmt::format("{}", max_cpu_usage_ms)},
            {"delay_sec", delay_sec.debug()},
            {"context_free_actions", debug_actions(context_free_actions)},
            {"actions", debug_actions(actions)},
            {"transaction_extensions", debug_extensions(transaction_extensions)},
            {"chain_id", chain_id ? fmt::format("Some({})", chain_id->debug()) : std::string("None")},
            {"client", client ? fmt::format("Some({})", client->debug()) : std::string("None")},
        });
}

// ---- SignedTransaction ---------------------------------------------------------------

json::Value SignedTransaction::to_json() const {
    // Builds an object with the four members the push endpoint reads. The packed fields are
    // written as hexadecimal text, and compression is a JSON bool.
    json::Array signatures;
    signatures.reserve(signatures_.size());
    // Transaction::sign makes K1 signatures only, which always have a text form.
    for (const auto& signature : signatures_) signatures.emplace_back(signature.to_string().value_or(std::string()));
    json::Object out;
    out.reserve(4);
    out.insert_or_assign("signatures", std::move(signatures));
    out.insert_or_assign("compression", compression_);
    out.insert_or_assign("packed_context_free_data", packed_context_free_data_.to_hex());
    out.insert_or_assign("packed_trx", packed_trx_.to_hex());
    return out;
}

namespace {

// Shared by send and send_unchecked, which differ only in the client call that post makes. The
// body is built before the client check so that a failed post can quote it in the Network message.
template <class Post>
std::expected<json::Value, TransactionError> push(const SignedTransaction& signed_tx, Post post) {
    const json::Value body = signed_tx.to_json();
    // The client comes from the copy made at sign time, so linking the source transaction after
    // signing does not reach it.
    if (!signed_tx.tx().client) return std::unexpected(TransactionError::Unlinked{"cannot send transaction"});
    auto reply = post(*signed_tx.tx().client, body);
    if (!reply) {
        return std::unexpected(TransactionError::Network{
            fmt::format("Could not push transaction: {}", json::to_string(body)), std::move(reply.error())});
    }
    return std::move(*reply);
}

}  // namespace

// Uses client.call, so a reply with an error status becomes a Network error carrying the request
// body.
std::expected<json::Value, TransactionError> SignedTransaction::send() const {
    return push(*this, [](const api::APIClient& client, const json::Value& body) {
        return client.call(kPushTransactionPath, body);
    });
}

std::expected<json::Value, TransactionError> SignedTransaction::send_unchecked() const {
    return push(*this, [](const api::APIClient& client, const json::Value& body) {
        return client.call_unchecked(kPushTransactionPath, body);
    });
}

}  // namespace yelv::chain
