#include "abi/plan.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <utility>

#include "abi/abi.hpp"
#include "abi/serializer.hpp"

namespace yelv::abi {

namespace {

// Whether two texts are equal, without a library call for the short ones that
// type names mostly are: two overlapping loads from each end cover any length
// from 4 to 16 bytes.
bool same_bytes(std::string_view a, std::string_view b) noexcept {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    const auto load8 = [](const char* p) noexcept {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    };
    const auto load4 = [](const char* p) noexcept {
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    };
    if (size >= 8 && size <= 16) {
        return load8(a.data()) == load8(b.data()) && load8(a.data() + size - 8) == load8(b.data() + size - 8);
    }
    if (size >= 4 && size < 8) {
        return load4(a.data()) == load4(b.data()) && load4(a.data() + size - 4) == load4(b.data() + size - 4);
    }
    return a == b;
}

// The built-in types by a hash of a name's length, first and last byte, which
// tells the 32 names apart (the table's making fails to compile otherwise).
constexpr std::size_t kBuiltinSlots = 128;

constexpr std::size_t builtin_slot(std::string_view text) noexcept {
    return (text.size() + static_cast<unsigned char>(text.front()) * 39u + static_cast<unsigned char>(text.back())) %
           kBuiltinSlots;
}

constexpr std::array<std::uint8_t, kBuiltinSlots> kBuiltinBySlot = [] {
    std::array<std::uint8_t, kBuiltinSlots> table{};
    table.fill(0xff);
    for (std::size_t i = 0; i < kAntelopeTypeCount; ++i) {
        const std::size_t slot = builtin_slot(kAntelopeTypeNames[i]);
        if (table[slot] != 0xff) throw "two built-in names share a slot";
        table[slot] = static_cast<std::uint8_t>(i);
    }
    return table;
}();

}  // namespace

std::optional<AntelopeType> find_builtin_type(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    const std::uint8_t index = kBuiltinBySlot[builtin_slot(text)];
    if (index == 0xff || !same_bytes(kAntelopeTypeNames[index], text)) return std::nullopt;
    return static_cast<AntelopeType>(index);
}

// ---- NameIndex -----------------------------------------------------------------

void NameIndex::reserve(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    if (capacity <= slots_.size()) return;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    for (const Slot& slot : old) {
        if (slot.used()) slots_[slot_of(slot.name, slot.tag)] = slot;
    }
}

// Linear probing from the slot the tag picks; a free slot always exists.
std::size_t NameIndex::slot_of(std::string_view name, std::uint32_t tag) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (!slot.used() || (slot.tag == tag && same_bytes(slot.name, name))) return i;
    }
}

const std::uint32_t* NameIndex::find(std::string_view name, std::size_t hash) const {
    if (size_ == 0) return nullptr;
    const Slot& slot = slots_[slot_of(name, static_cast<std::uint32_t>(hash))];
    return slot.used() ? &slot.value : nullptr;
}

std::pair<std::uint32_t*, bool> NameIndex::try_emplace(std::string_view name, std::size_t hash, std::uint32_t value) {
    if (2 * (size_ + 1) > slots_.size()) reserve(std::max(size_ + 1, slots_.size()));
    const auto tag = static_cast<std::uint32_t>(hash);
    Slot& slot = slots_[slot_of(name, tag)];
    if (slot.used()) return {&slot.value, false};
    slot = Slot{name.data() != nullptr ? name : std::string_view(""), tag, value};
    ++size_;
    return {&slot.value, true};
}

// Makes plans by name: a name already planned by the ABI is found in its
// index; a new one is appended to out (and to index, when there is one). The
// element of an array or optional is planned afterwards, from a work list,
// so that names with many suffixes need no deep recursion.
//
// Each array or optional level is one level of nesting when a value is
// encoded or decoded, so a level further than kMaxValueNesting from where a
// chain starts is never reached: the nesting check refuses it by its name
// first. Such a level gets a plan of its name alone, and the chain stops
// there; otherwise a name with many suffixes would be planned (and hashed)
// once per suffix, in time that grows with the square of its length.
class Plans::Builder {
public:
    Builder(const Plans& plans, const ABI& abi, std::vector<TypePlan>& out, NameIndex* index,
            std::uint32_t first) noexcept
        : plans_(plans), abi_(abi), out_(out), index_(index), first_(first) {}

    // distance: how many array or optional levels lie between the name and
    // the start of its chain.
    std::uint32_t plan_for(std::string_view name, std::size_t distance = 0) {
        // A built-in type's name is never a type definition's: its plan is one of the first.
        if (const auto builtin = find_builtin_type(name)) return static_cast<std::uint32_t>(*builtin);
        return plan_indexed(name, plans_.type_index_.hash(name), distance);
    }

    // plan_for of a name whose hash code (by the type index's hasher) is known.
    std::uint32_t plan_hashed(std::string_view name, std::size_t hash) {
        if (const auto builtin = find_builtin_type(name)) return static_cast<std::uint32_t>(*builtin);
        return plan_indexed(name, hash, 0);
    }

    // Plans the elements still owed, and theirs in turn.
    void finish() {
        while (!owed_.empty()) {
            const auto [node, element, distance] = owed_.back();
            owed_.pop_back();
            const std::uint32_t target = plan_for(element, distance);
            out_[node - first_].target = target;
        }
    }

private:
    // The name's plan from the index, made when absent.
    std::uint32_t plan_indexed(std::string_view name, std::size_t hash, std::size_t distance) {
        if (distance > kUnreachedDistance) {
            // Not indexed: a shorter chain may still reach the name and plan it whole.
            const NameIndex& index = index_ != nullptr ? *index_ : plans_.type_index_;
            if (const std::uint32_t* found = index.find(name, hash)) return *found;
            return unreached(name);
        }
        if (index_ != nullptr) {
            // The ABI's own names are planned once each.
            // make adds nothing to the index, so the value found stays in place.
            const auto [value, inserted] = index_->try_emplace(name, hash, kNoPlan);
            if (inserted) *value = make(name, hash, distance);
            return *value;
        }
        // A name of a caller's: each new one is shorter than the last (the
        // ABI's type definitions are all planned), so the chain ends.
        if (const std::uint32_t* found = plans_.type_index_.find(name, hash)) return *found;
        return make(name, hash, distance);
    }

    // Beyond this many levels from its start, a chain is never followed (with
    // a margin: a chain may start at any depth from 0).
    static constexpr std::size_t kUnreachedDistance = kMaxValueNesting + 2;

    // A plan that only names the type: the nesting check stops any walk before it.
    std::uint32_t unreached(std::string_view name) {
        const auto index = static_cast<std::uint32_t>(first_ + out_.size());
        out_.push_back(TypePlan{.name = name, .resolved = name, .element = name});
        return index;
    }

    std::uint32_t make(std::string_view name, std::size_t hash, std::size_t distance) {
        TypePlan plan;
        plan.name = name;
        const TypeName resolved = plans_.may_be_typedef(name) ? abi_.resolve_type(TypeName(name)) : TypeName(name);
        const TypeName element = resolved.fundamental_type();
        plan.resolved = resolved.text();
        plan.element = element.text();
        plan.bad_nesting = bad_nesting(resolved, element);
        const auto index = static_cast<std::uint32_t>(first_ + out_.size());
        if (const auto builtin = find_builtin_type(element.text())) {
            plan.builtin = *builtin;
            plan.kind = resolved.is_array()      ? PlanKind::BuiltinArray
                        : resolved.is_optional() ? PlanKind::BuiltinOptional
                                                 : PlanKind::Builtin;
        } else if (resolved.is_array() || resolved.is_optional()) {
            plan.kind = resolved.is_array() ? PlanKind::Array : PlanKind::Optional;
            owed_.emplace_back(index, element.text(), distance + 1);
        } else if (const std::uint32_t* record = plans_.record_index_.find(
                       resolved.text(), same_text(resolved.text(), name) ? hash : plans_.record_index_.hash(resolved.text()))) {
            const bool is_variant = (*record & kVariantBit) != 0;
            plan.kind = is_variant ? PlanKind::Variant : PlanKind::Struct;
            plan.target = *record & ~kVariantBit;
        }
        out_.push_back(plan);
        return index;
    }

    // Whether a views the very text of b (no type definition replaced it).
    static bool same_text(std::string_view a, std::string_view b) noexcept {
        return a.data() == b.data() && a.size() == b.size();
    }

    static BadNesting bad_nesting(TypeName resolved, TypeName element) noexcept {
        if (resolved.size() == 0 || element.size() == 0) return BadNesting::None;
        const bool element_is_wrapped = element.is_optional() || element.has_bin_extension();
        if (resolved.is_optional() && element_is_wrapped) return BadNesting::Optional;
        if (resolved.is_array() && element_is_wrapped) return BadNesting::Array;
        if (resolved.has_bin_extension() && element.has_bin_extension()) return BadNesting::Extension;
        return BadNesting::None;
    }

    const Plans& plans_;
    const ABI& abi_;
    std::vector<TypePlan>& out_;
    NameIndex* index_;
    std::uint32_t first_;
    std::vector<std::tuple<std::uint32_t, std::string_view, std::size_t>> owed_;
};

Plans::Plans() {
    types_.reserve(kAntelopeTypeCount);
    for (std::size_t i = 0; i < kAntelopeTypeCount; ++i) {
        const std::string_view name = kAntelopeTypeNames[i];
        types_.push_back(TypePlan{.name = name,
                                  .resolved = name,
                                  .element = name,
                                  .kind = PlanKind::Builtin,
                                  .builtin = static_cast<AntelopeType>(i)});
    }
}

void Plans::build(const ABI& abi) {
    record_index_.reserve(abi.structs().size() + abi.variants().size());
    structs_.reserve(abi.structs().size());
    // Each struct's and variant's name is hashed once: the two indices hash alike.
    struct Record {
        const definition::Struct* record;
        std::size_t hash;
    };
    std::vector<Record> records;
    records.reserve(abi.structs().size());
    std::size_t field_total = 0;
    for (const auto& [name, record] : abi.structs()) {
        const std::size_t hash = record_index_.hash(name);
        record_index_.try_emplace(name, hash, static_cast<std::uint32_t>(structs_.size()));
        structs_.push_back(StructPlan{.name = record.name, .base = record.base});
        records.push_back(Record{&record, hash});
        field_total += record.fields.size();
    }
    variants_.reserve(abi.variants().size());
    std::vector<std::size_t> variant_hashes;
    variant_hashes.reserve(abi.variants().size());
    std::size_t alternative_total = 0;
    for (const auto& [name, variant] : abi.variants()) {
        const std::size_t hash = record_index_.hash(name);
        *record_index_.try_emplace(name, hash, kNoPlan).first = static_cast<std::uint32_t>(variants_.size()) | kVariantBit;
        variants_.push_back(VariantPlan{.name = variant.name});
        variant_hashes.push_back(hash);
        alternative_total += variant.types.size();
    }

    types_.reserve(kAntelopeTypeCount + abi.structs().size() + field_total / 2);
    // A base is a struct; a name of a variant too is looked for among the structs.
    const auto struct_named = [this](std::string_view name, std::size_t hash) {
        const std::uint32_t* entry = record_index_.find(name, hash);
        if (entry == nullptr) return kNoPlan;
        if ((*entry & kVariantBit) == 0) return *entry;
        const auto found = std::ranges::find(structs_, name, &StructPlan::name);
        return found == structs_.end() ? kNoPlan : static_cast<std::uint32_t>(found - structs_.begin());
    };
    for (const auto& [name, type] : abi.typedefs()) typedef_lengths_ |= length_bit(name.size());
    type_index_.reserve(abi.structs().size() + abi.variants().size() + 2 * abi.typedefs().size() +
                        abi.actions().size() + abi.tables().size() + abi.action_results().size() + field_total / 8);
    Builder builder(*this, abi, types_, &type_index_, 0);
    fields_.reserve(field_total);
    for (std::size_t i = 0; i < structs_.size(); ++i) {
        StructPlan& plan = structs_[i];
        const definition::Struct& record = *records[i].record;
        if (!plan.base.empty()) {
            const std::size_t hash = record_index_.hash(plan.base);
            plan.base_struct = struct_named(plan.base, hash);
            plan.base_plan = builder.plan_hashed(plan.base, hash);
        }
        plan.first_field = static_cast<std::uint32_t>(fields_.size());
        plan.field_count = static_cast<std::uint32_t>(record.fields.size());
        for (const definition::Field& field : record.fields) {
            const TypeName type(field.type_);
            fields_.push_back(FieldPlan{.key = Key{field.name, static_cast<std::uint32_t>(fields_.size())},
                                        .type = type.text(),
                                        .plan = builder.plan_for(type.remove_bin_extension().text()),
                                        .optional = type.is_optional(),
                                        .extension = type.has_bin_extension()});
        }
    }
    // Validation bounds every chain of bases.
    for (StructPlan& plan : structs_) {
        plan.all_fields = plan.field_count;
        for (std::uint32_t base = plan.base_struct; base != kNoPlan; base = structs_[base].base_struct) {
            plan.all_fields += structs_[base].field_count;
        }
    }
    alternatives_.reserve(alternative_total);
    std::size_t v = 0;
    for (const auto& [name, variant] : abi.variants()) {
        VariantPlan& plan = variants_[v++];
        plan.first_alternative = static_cast<std::uint32_t>(alternatives_.size());
        plan.alternative_count = static_cast<std::uint32_t>(variant.types.size());
        for (const std::string& type : variant.types) {
            const auto key = static_cast<std::uint32_t>(fields_.size() + alternatives_.size());
            alternatives_.push_back(AlternativePlan{.key = Key{type, key}, .plan = builder.plan_for(type)});
        }
    }
    for (const auto& [name, type] : abi.actions()) (void)builder.plan_for(type);
    for (const auto& [name, type] : abi.tables()) (void)builder.plan_for(type);
    for (const auto& [name, type] : abi.action_results()) (void)builder.plan_for(type);
    builder.finish();
    // Most struct names are planned by now (as some field's or action's type);
    // only the others are looked up.
    std::vector<bool> struct_planned(structs_.size());
    for (const TypePlan& plan : types_) {
        if (plan.kind == PlanKind::Struct && plan.name == structs_[plan.target].name) struct_planned[plan.target] = true;
    }
    for (std::size_t i = 0; i < structs_.size(); ++i) {
        if (!struct_planned[i]) (void)builder.plan_hashed(structs_[i].name, records[i].hash);
    }
    v = 0;
    for (const auto& [name, variant] : abi.variants()) (void)builder.plan_hashed(name, variant_hashes[v++]);
    for (const auto& [name, type] : abi.typedefs()) {
        (void)builder.plan_for(name);
        (void)builder.plan_for(type);
    }
    builder.finish();
}

std::uint32_t Plans::plan_of(const ABI& abi, std::string_view name, ExtraPlans& extra) const {
    if (const auto builtin = find_builtin_type(name)) return static_cast<std::uint32_t>(*builtin);
    const std::size_t hash = type_index_.hash(name);
    if (const std::uint32_t* found = type_index_.find(name, hash)) return *found;
    Builder builder(*this, abi, extra.nodes, nullptr, size());
    const std::uint32_t plan = builder.plan_hashed(name, hash);
    builder.finish();
    return plan;
}

}  // namespace yelv::abi
