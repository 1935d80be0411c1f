#pragma once
// ABI: the resolved and validated form of a contract's ABI, built from ABI
// definition JSON and never changed afterwards. It holds six hash maps (type
// definitions, structs, actions, tables, variants, action results) and the
// plans of its type names (plan.hpp), all built before the ABI exists, and
// encodes values to the chain's binary form and decodes them back
// (serializer.cpp). Being immutable, it is shared by threads without a lock.
//
// Every built ABI satisfies: the version began with "eosio::abi/1."; no name
// repeats within a list of the definition; following type definitions from
// any name ends, through at most kMaxNesting of them, also when suffixes are
// stripped on the way; every struct has a name and a chain of at most
// kMaxNesting bases that are structs; every field, variant alternative,
// action, table and action result type is a type (is_type).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "abi/definition.hpp"
#include "abi/error.hpp"
#include "abi/keyedhash.hpp"
#include "abi/plan.hpp"
#include "abi/sink.hpp"
#include "abi/source.hpp"
#include "abi/typename.hpp"
#include "bytestream.hpp"
#include "json/value.hpp"
#include "types/name.hpp"

namespace yelv::abi {

// Maps keyed by text: found by any text view without a copy. The maps of an
// ABI keep their entries in memory of the ABI's own (see ABI::Body).
template <class V>
using TextMap = std::pmr::unordered_map<std::string, V, StoredKeyedHash, std::equal_to<>>;
// Maps keyed by a name's 64-bit value.
template <class V>
using NameMap = std::pmr::unordered_map<Name, V, StoredKeyedHash>;

class ABI {
public:
    // The deepest chain of type definitions (counted from any name, suffixes
    // stripped or not) and of base structs that an ABI may hold; deeper ones
    // are refused as integrity errors, so that no walk over them is long.
    static constexpr std::size_t kMaxNesting = 32;

    // Reads the text as ABI definition JSON and builds the ABI from it; a text
    // that is not a definition fails with JsonError holding the reader's error.
    [[nodiscard]] static std::expected<ABI, ABIError> from_str(std::string_view text);
    // The version check, filling the maps, the duplicate checks and validation,
    // in this order; the first failure is returned and nothing is built.
    [[nodiscard]] static std::expected<ABI, ABIError> from_definition(definition::ABIDefinition definition);

    // Whether the name denotes a type: with its "[]", "[N]" and "?" suffixes
    // stripped ("$" is not), it is built in, a type definition of a type, a
    // struct or a variant.
    [[nodiscard]] bool is_type(TypeName name) const noexcept;

    // The maps; their iteration order is random and differs between maps and processes.
    [[nodiscard]] const TextMap<std::string>& typedefs() const noexcept { return body_->typedefs; }
    [[nodiscard]] const TextMap<definition::Struct>& structs() const noexcept { return body_->structs; }
    [[nodiscard]] const NameMap<std::string>& actions() const noexcept { return body_->actions; }
    [[nodiscard]] const NameMap<std::string>& tables() const noexcept { return body_->tables; }
    [[nodiscard]] const TextMap<definition::Variant>& variants() const noexcept { return body_->variants; }
    [[nodiscard]] const NameMap<std::string>& action_results() const noexcept { return body_->action_results; }

    // Lookups by the whole name (no suffix handling); nullptr when absent.
    [[nodiscard]] const std::string* find_typedef(std::string_view name) const noexcept;
    [[nodiscard]] const definition::Struct* find_struct(std::string_view name) const noexcept;
    [[nodiscard]] const definition::Variant* find_variant(std::string_view name) const noexcept;
    [[nodiscard]] const std::string* find_action(Name name) const noexcept;
    [[nodiscard]] const std::string* find_table(Name name) const noexcept;
    [[nodiscard]] const std::string* find_action_result(Name name) const noexcept;

    // Follows type definitions by the whole name, suffixes included, while
    // the name is one: with bytes32 standing for checksum256, bytes32 gives
    // checksum256 and bytes32[] stays. The result views text of this ABI or
    // the name itself.
    [[nodiscard]] TypeName resolve_type(TypeName name) const noexcept;

    // ABI { typedefs: {"a": "b"}, structs: {"s": Struct { ... }}, actions: {hi: "hi"},
    // tables: {}, variants: {}, action_results: {} }, maps in iteration order.
    [[nodiscard]] std::string debug() const;

    // Appends the binary form of the JSON value as the type to out; trailing
    // binary-extension fields of a struct may be absent when allow_extensions.
    // On failure what was appended stays in out. (serializer.cpp)
    [[nodiscard]] std::expected<void, ABIError> encode_variant_(bool allow_extensions, Bytes& out, TypeName type_name,
                                                                const json::Value& value) const;
    // Reads one value of the type from the stream as JSON; bytes after it are
    // left unread. (serializer.cpp)
    [[nodiscard]] std::expected<json::Value, ABIError> decode_variant_(ByteStream& stream, TypeName type_name) const;

    // decode_variant_ into a sink (sink.hpp): the same reads, checks and
    // errors, reported as calls rather than built as JSON. Fails with Stopped
    // when the sink stopped for a reason of its own. (serializer.cpp)
    [[nodiscard]] std::expected<void, Failure> decode_into(ByteStream& stream, TypeName type_name, Sink& sink) const;
    // encode_variant_ from a source (source.hpp): the same output, checks and
    // errors for a value whose JSON form is the source's. Fails with Stopped
    // when the source could not answer. (serializer.cpp)
    [[nodiscard]] std::expected<void, Failure> encode_from(bool allow_extensions, Bytes& out, TypeName type_name,
                                                           Source& source, SourceValue value) const;
    // The number of keys that sinks and sources meet under this ABI: every
    // Key::index is below it.
    [[nodiscard]] std::uint32_t key_count() const noexcept { return body_->plans.key_count(); }

    // A copy shares the body, which never changes; so a move is a copy too,
    // and leaves its source whole.
    ABI(const ABI&) noexcept = default;
    ABI& operator=(const ABI&) noexcept = default;
    ~ABI() = default;

private:
    // Everything an ABI holds. The maps keep their entries in the arena, given
    // back as a whole with the body (entries are never removed); the plans view
    // the maps' texts, which stay in place.
    struct Body {
        explicit Body(std::size_t arena_bytes) : arena(arena_bytes) {}
        Body(const Body&) = delete;
        Body& operator=(const Body&) = delete;

        std::pmr::monotonic_buffer_resource arena;
        TextMap<std::string> typedefs{&arena};
        TextMap<definition::Struct> structs{&arena};
        NameMap<std::string> actions{&arena};
        NameMap<std::string> tables{&arena};
        TextMap<definition::Variant> variants{&arena};
        NameMap<std::string> action_results{&arena};
        Plans plans;
    };

    explicit ABI(std::shared_ptr<const Body> body) noexcept : body_(std::move(body)) {}

    // The steps of from_definition, on the body being built (the same object as body_).
    [[nodiscard]] std::expected<void, ABIError> set_abi(Body& body, definition::ABIDefinition& definition) const;
    [[nodiscard]] std::expected<void, ABIError> check_duplicates(const definition::ABIDefinition& definition) const;
    [[nodiscard]] std::expected<void, ABIError> validate() const;
    [[nodiscard]] std::expected<void, ABIError> validate_typedef_chains() const;
    [[nodiscard]] std::expected<void, ABIError> validate_structs() const;
    [[nodiscard]] const Plans& plans() const noexcept { return body_->plans; }

    std::shared_ptr<const Body> body_;  // never null
};

// The base of a type name: TypeName::fundamental_type applied until the name
// no longer changes, in one pass over the text ("x[][2]?" gives "x").
[[nodiscard]] TypeName strip_type_suffixes(TypeName name) noexcept;

}  // namespace yelv::abi
