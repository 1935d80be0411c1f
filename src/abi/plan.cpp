#include "abi/plan.hpp"

#include <utility>

#include "abi/abi.hpp"

namespace yelv::abi {

// Makes plans by name: a name already planned by the ABI is found in its
// index; a new one is appended to out (and to index, when there is one). The
// element of an array or optional is planned afterwards, from a work list,
// so that names with many suffixes need no deep recursion.
class Plans::Builder {
public:
    Builder(const Plans& plans, const ABI& abi, std::vector<TypePlan>& out, IndexMap* index,
            std::uint32_t first) noexcept
        : plans_(plans), abi_(abi), out_(out), index_(index), first_(first) {}

    std::uint32_t plan_for(std::string_view name) {
        if (index_ != nullptr) {
            // The ABI's own names are planned once each.
            const auto [entry, inserted] = index_->try_emplace(name, kNoPlan);
            if (inserted) entry->second = make(name);
            return entry->second;
        }
        // A name of a caller's: each new one is shorter than the last (the
        // ABI's type definitions are all planned), so the chain ends.
        if (const auto found = plans_.type_index_.find(name); found != plans_.type_index_.end()) return found->second;
        return make(name);
    }

    // Plans the elements still owed, and theirs in turn.
    void finish() {
        while (!owed_.empty()) {
            const auto [node, element] = owed_.back();
            owed_.pop_back();
            const std::uint32_t target = plan_for(element);
            out_[node - first_].target = target;
        }
    }

private:
    std::uint32_t make(std::string_view name) {
        TypePlan plan;
        plan.name = name;
        const TypeName resolved = abi_.resolve_type(TypeName(name));
        const TypeName element = resolved.fundamental_type();
        plan.resolved = resolved.text();
        plan.element = element.text();
        plan.bad_nesting = bad_nesting(resolved, element);
        const auto index = static_cast<std::uint32_t>(first_ + out_.size());
        if (const auto builtin = antelope_type_try_from(element)) {
            plan.builtin = *builtin;
            plan.kind = resolved.is_array()      ? PlanKind::BuiltinArray
                        : resolved.is_optional() ? PlanKind::BuiltinOptional
                                                 : PlanKind::Builtin;
        } else if (resolved.is_array() || resolved.is_optional()) {
            plan.kind = resolved.is_array() ? PlanKind::Array : PlanKind::Optional;
            owed_.emplace_back(index, element.text());
        } else if (const auto variant = plans_.variant_index_.find(resolved.text());
                   variant != plans_.variant_index_.end()) {
            plan.kind = PlanKind::Variant;
            plan.target = variant->second;
        } else if (const auto record = plans_.struct_index_.find(resolved.text());
                   record != plans_.struct_index_.end()) {
            plan.kind = PlanKind::Struct;
            plan.target = record->second;
        }
        out_.push_back(plan);
        return index;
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
    IndexMap* index_;
    std::uint32_t first_;
    std::vector<std::pair<std::uint32_t, std::string_view>> owed_;
};

void Plans::build(const ABI& abi) {
    *this = Plans();
    struct_index_.reserve(abi.structs().size());
    structs_.reserve(abi.structs().size());
    std::vector<const definition::Struct*> records;
    records.reserve(abi.structs().size());
    std::size_t field_total = 0;
    for (const auto& [name, record] : abi.structs()) {
        struct_index_.emplace(name, static_cast<std::uint32_t>(structs_.size()));
        structs_.push_back(StructPlan{.name = record.name, .base = record.base});
        records.push_back(&record);
        field_total += record.fields.size();
    }
    variant_index_.reserve(abi.variants().size());
    variants_.reserve(abi.variants().size());
    std::size_t alternative_total = 0;
    for (const auto& [name, variant] : abi.variants()) {
        variant_index_.emplace(name, static_cast<std::uint32_t>(variants_.size()));
        variants_.push_back(VariantPlan{.name = variant.name});
        alternative_total += variant.types.size();
    }

    type_index_.reserve(abi.structs().size() + abi.variants().size() + abi.typedefs().size() + field_total / 2);
    Builder builder(*this, abi, types_, &type_index_, 0);
    fields_.reserve(field_total);
    for (std::size_t i = 0; i < structs_.size(); ++i) {
        StructPlan& plan = structs_[i];
        const definition::Struct& record = *records[i];
        if (!plan.base.empty()) {
            if (const auto base = struct_index_.find(plan.base); base != struct_index_.end()) {
                plan.base_struct = base->second;
            }
            plan.base_plan = builder.plan_for(plan.base);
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
    for (const auto& [name, record] : abi.structs()) (void)builder.plan_for(name);
    for (const auto& [name, variant] : abi.variants()) (void)builder.plan_for(name);
    for (const auto& [name, type] : abi.typedefs()) {
        (void)builder.plan_for(name);
        (void)builder.plan_for(type);
    }
    for (const auto& [name, type] : abi.actions()) (void)builder.plan_for(type);
    for (const auto& [name, type] : abi.tables()) (void)builder.plan_for(type);
    for (const auto& [name, type] : abi.action_results()) (void)builder.plan_for(type);
    builder.finish();
}

std::uint32_t Plans::plan_of(const ABI& abi, std::string_view name, ExtraPlans& extra) const {
    if (const auto found = type_index_.find(name); found != type_index_.end()) return found->second;
    Builder builder(*this, abi, extra.nodes, nullptr, size());
    const std::uint32_t plan = builder.plan_for(name);
    builder.finish();
    return plan;
}

}  // namespace yelv::abi
