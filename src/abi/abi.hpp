#pragma once
// ABI: the resolved and validated form of a contract's ABI, built from ABI
// definition JSON and never changed afterwards. It holds six hash maps (type
// definitions, structs, actions, tables, variants, action results) and the
// plans of its type names (plan.hpp), resolved once, when the ABI first
// encodes or decodes (or counts its keys), and encodes values to the chain's
// binary form and decodes them back (serializer.cpp).
//
// Every built ABI satisfies: the version began with "eosio::abi/1."; no name
// repeats within a list of the definition; following type definitions from
// any name ends, through at most kMaxNesting of them, also when suffixes are
// stripped on the way; every struct has a name and a chain of at most
// kMaxNesting bases that are structs; every field, variant alternative,
// action, table and action result type is a type (is_type).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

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
// ABI keep their entries in memory of the ABI's own (see ABI::arena_).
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
    [[nodiscard]] const TextMap<std::string>& typedefs() const noexcept { return typedefs_; }
    [[nodiscard]] const TextMap<definition::Struct>& structs() const noexcept { return structs_; }
    [[nodiscard]] const NameMap<std::string>& actions() const noexcept { return actions_; }
    [[nodiscard]] const NameMap<std::string>& tables() const noexcept { return tables_; }
    [[nodiscard]] const TextMap<definition::Variant>& variants() const noexcept { return variants_; }
    [[nodiscard]] const NameMap<std::string>& action_results() const noexcept { return action_results_; }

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
    [[nodiscard]] std::uint32_t key_count() const { return plans().key_count(); }

    ABI(const ABI& other);
    ABI& operator=(const ABI& other);
    ABI(ABI&&) noexcept = default;
    ABI& operator=(ABI&& other) noexcept;
    ~ABI() = default;

private:
    // An ABI whose maps start with room for about arena_bytes of entries.
    explicit ABI(std::size_t arena_bytes);

    [[nodiscard]] std::expected<void, ABIError> set_abi(definition::ABIDefinition& definition);
    [[nodiscard]] std::expected<void, ABIError> check_duplicates(const definition::ABIDefinition& definition) const;
    [[nodiscard]] std::expected<void, ABIError> validate() const;
    [[nodiscard]] std::expected<void, ABIError> validate_typedef_chains() const;
    [[nodiscard]] std::expected<void, ABIError> validate_structs() const;
    // The plans, built on first use: once, also when threads ask at the same time.
    [[nodiscard]] const Plans& plans() const {
        if (plans_ != nullptr && plans_->built.load(std::memory_order_acquire)) return plans_->plans;
        return build_plans();
    }
    [[nodiscard]] const Plans& build_plans() const;

    // The memory of the maps' entries and buckets, given back as a whole when
    // the ABI goes (entries are never removed). A move takes it along with the
    // maps, whose allocators refer to it; a moved-from ABI has none, and maps
    // that hold nothing.
    std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;
    TextMap<std::string> typedefs_{arena_.get()};
    TextMap<definition::Struct> structs_{arena_.get()};
    NameMap<std::string> actions_{arena_.get()};
    NameMap<std::string> tables_{arena_.get()};
    TextMap<definition::Variant> variants_{arena_.get()};
    NameMap<std::string> action_results_{arena_.get()};
    // Every type name of the ABI resolved, viewing the texts of the maps above
    // (a move keeps their nodes in place, and takes the plans along; a copy
    // builds its own). A moved-from ABI has none.
    struct LazyPlans {
        std::atomic<bool> built{false};  // set once plans is complete
        std::once_flag once;
        Plans plans;
    };
    std::unique_ptr<LazyPlans> plans_ = std::make_unique<LazyPlans>();
};

// The base of a type name: TypeName::fundamental_type applied until the name
// no longer changes, in one pass over the text ("x[][2]?" gives "x").
[[nodiscard]] TypeName strip_type_suffixes(TypeName name) noexcept;

}  // namespace yelv::abi
