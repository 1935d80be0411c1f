#pragma once
// Type plans: every type name of an ABI resolved once, as the ABI is built,
// into a node that says how its values are encoded and decoded (a built-in
// type, an array, optional, variant or struct, or a name that names nothing),
// with the nodes it leads to by index. Encoding and decoding follow indices
// and never look a type name up per value.
//
// A node keeps the texts that messages and diagnostics show: the name as
// given, the name after type definitions, and its element. The texts view the
// ABI's maps, which never move.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "abi/keyedhash.hpp"
#include "abi/sink.hpp"
#include "types/antelopevalue.hpp"

namespace yelv::abi {

class ABI;

// KeyedHash for the ABI's maps, with each entry keeping its hash code: the
// standard library keeps it for a hasher whose call is not noexcept, and then
// neither growing a map nor walking a bucket hashes a key again.
class StoredKeyedHash {
public:
    using is_transparent = void;

    template <class Key>
    [[nodiscard]] std::size_t operator()(const Key& key) const {  // not noexcept, on purpose
        return hash_(key);
    }

private:
    KeyedHash hash_;
};

inline constexpr std::uint32_t kNoPlan = std::numeric_limits<std::uint32_t>::max();

// Names (viewed, not owned) to plan indices in one open-addressed block: no
// allocation per name, and each slot keeps its name's hash code, so growing
// hashes nothing again. Keyed like the ABI's maps, so the slots that names
// collide in cannot be foreseen from an ABI text. A caller that looks one name
// up more than once (or in two indices made with the same hasher) hashes it
// once and passes the code along.
class NameIndex {
public:
    NameIndex() = default;
    // Hashing as the given hasher does (two indices may share one).
    explicit NameIndex(const KeyedHash& hash) noexcept : hash_(hash) {}

    [[nodiscard]] const KeyedHash& hasher() const noexcept { return hash_; }
    [[nodiscard]] std::size_t hash(std::string_view name) const noexcept { return hash_(name); }

    // Room for count names without growing.
    void reserve(std::size_t count);
    // The value stored for the name, or nullptr.
    [[nodiscard]] const std::uint32_t* find(std::string_view name) const { return find(name, hash(name)); }
    // The same, given the name's hash code.
    [[nodiscard]] const std::uint32_t* find(std::string_view name, std::size_t hash) const;
    // The value of the name, added as value when absent; true when added.
    // The pointer stays valid until the next name is added.
    std::pair<std::uint32_t*, bool> try_emplace(std::string_view name, std::uint32_t value) {
        return try_emplace(name, hash(name), value);
    }
    // The same, given the name's hash code.
    std::pair<std::uint32_t*, bool> try_emplace(std::string_view name, std::size_t hash, std::uint32_t value);
    void insert_or_assign(std::string_view name, std::uint32_t value) { *try_emplace(name, value).first = value; }

private:
    // 24 bytes: a used slot's name never views null (an empty name views a
    // static empty text), and the low 32 bits of the hash code pick the slot
    // and are compared first.
    struct Slot {
        std::string_view name{};
        std::uint32_t tag = 0;
        std::uint32_t value = kNoPlan;
        [[nodiscard]] bool used() const noexcept { return name.data() != nullptr; }
    };
    // The slot holding the name, or the free slot where it belongs.
    [[nodiscard]] std::size_t slot_of(std::string_view name, std::uint32_t tag) const noexcept;

    std::vector<Slot> slots_;  // a power of two in size, at most half of it used
    std::size_t size_ = 0;
    KeyedHash hash_;
};

// The built-in type whose ABI type name is exactly the text, as
// antelope_type_try_from finds it, by the text's length and first byte first.
[[nodiscard]] std::optional<AntelopeType> find_builtin_type(std::string_view text) noexcept;

// How values of a type are laid out; the order of the checks that pick it is
// type definitions, built-in element, "[]", "?", variant, struct.
enum class PlanKind : std::uint8_t {
    Builtin,          // a built-in type, or a sized array "T[N]" of one (a single T)
    BuiltinArray,     // T[] of a built-in T
    BuiltinOptional,  // T? of a built-in T
    Array,            // T[] of any other T (target: T's plan)
    Optional,         // T? of any other T (target: T's plan)
    Variant,          // target: the variant's plan
    Struct,           // target: the struct's plan
    Unknown,          // names nothing that can be encoded or decoded
};

// A wrapper nesting that encoding refuses with an integrity error before it
// reads the value (decoding does not check it).
enum class BadNesting : std::uint8_t { None, Optional, Array, Extension };

struct TypePlan {
    std::string_view name;      // as given
    std::string_view resolved;  // after type definitions
    std::string_view element;   // resolved with one suffix level removed
    std::uint32_t target = kNoPlan;
    PlanKind kind = PlanKind::Unknown;
    AntelopeType builtin = AntelopeType::Bool;
    BadNesting bad_nesting = BadNesting::None;
};

struct FieldPlan {
    Key key;                // the field's name
    std::string_view type;  // as written, "$" included
    std::uint32_t plan = kNoPlan;  // the type without its "$"
    bool optional = false;         // the type as written ends with "?"
    bool extension = false;        // the type as written ends with "$"
};

struct StructPlan {
    std::string_view name;
    std::string_view base;                // empty when there is none
    std::uint32_t base_struct = kNoPlan;  // the base's struct plan
    std::uint32_t base_plan = kNoPlan;    // the base's name as a type (encoding goes through it)
    std::uint32_t first_field = 0;
    std::uint32_t field_count = 0;
    std::size_t all_fields = 0;  // own fields and the bases'
};

struct AlternativePlan {
    Key key;  // the alternative's type name
    std::uint32_t plan = kNoPlan;
};

struct VariantPlan {
    std::string_view name;
    std::uint32_t first_alternative = 0;
    std::uint32_t alternative_count = 0;
};

// Plans of type names that are not the ABI's own (a caller's "uint8[]"),
// made for one call; their nodes follow the ABI's in index order.
struct ExtraPlans {
    std::vector<TypePlan> nodes;
};

class Plans {
public:
    // The built-in types' plans, which come first in every Plans.
    Plans();

    // Plans for every name the validated ABI holds: struct, variant and type
    // definition names, the types of fields, alternatives, bases, actions,
    // tables and action results, and every element type these lead to.
    // Called once, on Plans just made, while the ABI is being built.
    void build(const ABI& abi);

    // The plan of a name: the ABI's own, or one added to extra.
    [[nodiscard]] std::uint32_t plan_of(const ABI& abi, std::string_view name, ExtraPlans& extra) const;

    [[nodiscard]] std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(types_.size()); }
    [[nodiscard]] const TypePlan& type(std::uint32_t index, const ExtraPlans& extra) const noexcept {
        return index < types_.size() ? types_[index] : extra.nodes[index - types_.size()];
    }
    [[nodiscard]] const StructPlan& record(std::uint32_t index) const noexcept { return structs_[index]; }
    [[nodiscard]] std::span<const FieldPlan> fields(const StructPlan& record) const noexcept {
        return std::span(fields_).subspan(record.first_field, record.field_count);
    }
    [[nodiscard]] const VariantPlan& variant(std::uint32_t index) const noexcept { return variants_[index]; }
    [[nodiscard]] std::span<const AlternativePlan> alternatives(const VariantPlan& variant) const noexcept {
        return std::span(alternatives_).subspan(variant.first_alternative, variant.alternative_count);
    }
    [[nodiscard]] std::uint32_t key_count() const noexcept {
        return static_cast<std::uint32_t>(fields_.size() + alternatives_.size());
    }

private:
    class Builder;

    // A bit per length of a type definition's name (the last bit for all
    // lengths from 63 on): a name of another length needs no lookup.
    [[nodiscard]] static constexpr std::uint64_t length_bit(std::size_t length) noexcept {
        return std::uint64_t{1} << (length < 63 ? length : 63);
    }
    [[nodiscard]] bool may_be_typedef(std::string_view name) const noexcept {
        return (typedef_lengths_ & length_bit(name.size())) != 0;
    }

    std::vector<TypePlan> types_;
    std::vector<StructPlan> structs_;
    std::vector<FieldPlan> fields_;
    std::vector<VariantPlan> variants_;
    std::vector<AlternativePlan> alternatives_;
    NameIndex type_index_;
    // Struct and variant names: a struct's index, or a variant's with
    // kVariantBit set (a name of both is the variant's, as lookups try variants first).
    static constexpr std::uint32_t kVariantBit = 0x8000'0000;
    NameIndex record_index_{type_index_.hasher()};  // hashes as type_index_ does
    std::uint64_t typedef_lengths_ = 0;
};

}  // namespace yelv::abi
