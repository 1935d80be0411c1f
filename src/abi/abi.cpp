#include "abi/abi.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <utility>

#include <fmt/format.h>

#include "types/antelopevalue.hpp"

namespace yelv::abi {

namespace {

constexpr std::string_view kVersionPrefix = "eosio::abi/1.";

bool is_builtin(std::string_view name) noexcept { return find_builtin_type(name).has_value(); }

std::unexpected<ABIError> integrity_error(std::string message) {
    return std::unexpected(ABIError(ABIError::IntegrityError{std::move(message)}));
}

// The names met on one walk along type definitions or base structs. The
// nesting limit keeps a walk short, so a linear search is cheap.
class Walk {
public:
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool contains(std::string_view name) const noexcept {
        return std::find(names_.begin(), names_.begin() + static_cast<std::ptrdiff_t>(size_), name) !=
               names_.begin() + static_cast<std::ptrdiff_t>(size_);
    }
    void push(std::string_view name) noexcept { names_[size_++] = name; }

private:
    std::array<std::string_view, ABI::kMaxNesting + 2> names_{};
    std::size_t size_ = 0;
};

// About the memory that a definition's entries take in the maps (each its
// value, the link to the next, its hash code and a bucket), so that the ABI's
// arena mostly needs one block.
template <class Map>
constexpr std::size_t kEntryBytes = sizeof(typename Map::value_type) + 3 * sizeof(void*);

std::size_t arena_bytes(const definition::ABIDefinition& d) {
    const std::size_t named = d.actions.size() + d.tables.size() + d.action_results.size();
    return d.types.size() * kEntryBytes<TextMap<std::string>> +
           d.structs.size() * kEntryBytes<TextMap<definition::Struct>> + named * kEntryBytes<NameMap<std::string>> +
           d.variants.size() * kEntryBytes<TextMap<definition::Variant>> + 512;
}

template <class Map, class KeyDebug, class ValueDebug>
std::string debug_map(const Map& map, KeyDebug key_debug, ValueDebug value_debug) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out += ", ";
        first = false;
        out += key_debug(key);
        out += ": ";
        out += value_debug(value);
    }
    out += '}';
    return out;
}

}  // namespace

TypeName strip_type_suffixes(TypeName name) noexcept {
    // The same cuts as repeated fundamental_type calls. The last "[" and "]"
    // are searched again only after a cut removed them, each time further to
    // the left, and the text between a pair is checked for digits once: the
    // text is read once overall, however many suffixes it carries.
    constexpr auto npos = std::string_view::npos;
    const std::string_view text = name.text();
    // Most names carry no suffix: no "[" anywhere (a sized array's brackets
    // may stand anywhere) and no final "?".
    if (text.find('[') == npos && !text.ends_with('?')) return name;
    const auto last_before = [text](char c, std::size_t end) noexcept {
        return end == 0 ? npos : text.rfind(c, end - 1);
    };
    std::size_t end = text.size();
    std::size_t open = last_before('[', end);
    std::size_t close = last_before(']', end);
    enum class Sized : std::uint8_t { Unknown, Yes, No } sized = Sized::Unknown;
    for (;;) {
        if (end >= 2 && text[end - 2] == '[' && text[end - 1] == ']') {
            end -= 2;
        } else {
            if (sized == Sized::Unknown) {
                sized = open != npos && close != npos && open + 1 < close &&
                                std::all_of(text.begin() + static_cast<std::ptrdiff_t>(open + 1),
                                            text.begin() + static_cast<std::ptrdiff_t>(close),
                                            [](char c) { return c >= '0' && c <= '9'; })
                            ? Sized::Yes
                            : Sized::No;
            }
            if (sized == Sized::Yes) {
                end = open;
            } else if (end >= 1 && text[end - 1] == '?') {
                --end;  // the brackets before it stay where they were
                continue;
            } else {
                break;
            }
        }
        open = last_before('[', end);
        close = last_before(']', end);
        sized = Sized::Unknown;
    }
    return TypeName(text.substr(0, end));
}

std::expected<ABI, ABIError> ABI::from_str(std::string_view text) {
    // The ABI keeps no ricardian text, error message or table key: they are checked, not copied.
    auto definition = definition::ABIDefinition::from_json(text, definition::ABIDefinition::Keep::Types);
    if (!definition) return std::unexpected(ABIError::JsonError{std::move(definition.error())});
    return from_definition(std::move(*definition));
}

std::expected<ABI, ABIError> ABI::from_definition(definition::ABIDefinition definition) {
    if (!definition.version.starts_with(kVersionPrefix)) {
        return std::unexpected(ABIError::VersionError{std::move(definition.version)});
    }
    // Built through `body` while `abi` reads it; once complete, `abi` holds the
    // only reference. Any failure, an allocation's included, frees it all.
    const auto body = std::make_shared<Body>(arena_bytes(definition));
    ABI abi(body);
    if (auto filled = abi.set_abi(*body, definition); !filled) return std::unexpected(std::move(filled.error()));
    if (auto unique = abi.check_duplicates(definition); !unique) return std::unexpected(std::move(unique.error()));
    if (auto valid = abi.validate(); !valid) return std::unexpected(std::move(valid.error()));
    body->plans.build(abi);
    return abi;
}

// Fills the maps from the definition, taking its records; a later entry of a
// name replaces an earlier one (the duplicate checks count the losses).
std::expected<void, ABIError> ABI::set_abi(Body& body, definition::ABIDefinition& definition) const {
    body.structs.reserve(definition.structs.size());
    for (auto& record : definition.structs) {
        std::string name = record.name;
        body.structs.insert_or_assign(std::move(name), std::move(record));
    }
    // A type definition may not name a type already known: a built-in type, a
    // struct or an earlier type definition (variants are not filled yet).
    body.typedefs.reserve(definition.types.size());
    for (auto& record : definition.types) {
        if (is_type(TypeName(record.new_type_name))) {
            return integrity_error(fmt::format("type already exists: `{}`", record.new_type_name));
        }
        body.typedefs.insert_or_assign(std::move(record.new_type_name), std::move(record.type));
    }
    body.actions.reserve(definition.actions.size());
    for (auto& record : definition.actions) body.actions.insert_or_assign(record.name, std::move(record.type));
    body.tables.reserve(definition.tables.size());
    for (auto& record : definition.tables) body.tables.insert_or_assign(record.name, std::move(record.type));
    body.variants.reserve(definition.variants.size());
    for (auto& record : definition.variants) {
        std::string name = record.name;
        body.variants.insert_or_assign(std::move(name), std::move(record));
    }
    body.action_results.reserve(definition.action_results.size());
    for (auto& record : definition.action_results) {
        body.action_results.insert_or_assign(record.name, std::move(record.result_type));
    }
    return {};
}

// A map with fewer entries than its list had records lost one to a repeated name.
std::expected<void, ABIError> ABI::check_duplicates(const definition::ABIDefinition& definition) const {
    if (typedefs().size() < definition.types.size()) return integrity_error("duplicate type definition detected");
    if (structs().size() < definition.structs.size()) return integrity_error("duplicate struct definition detected");
    if (actions().size() < definition.actions.size()) return integrity_error("duplicate action definition detected");
    if (tables().size() < definition.tables.size()) return integrity_error("duplicate table definition detected");
    if (variants().size() < definition.variants.size()) {
        return integrity_error("duplicate variants definition detected");
    }
    if (action_results().size() < definition.action_results.size()) {
        return integrity_error("duplicate action result definition detected");
    }
    return {};
}

std::expected<void, ABIError> ABI::validate() const {
    if (auto chains = validate_typedef_chains(); !chains) return chains;
    for (const auto& [name, type] : typedefs()) {
        if (name.empty()) return integrity_error("empty name in typedef");
        if (!is_type(TypeName(type))) return integrity_error(fmt::format("invalid type used in typedef `{}`", type));
    }
    if (auto structs = validate_structs(); !structs) return structs;
    for (const auto& [name, variant] : variants()) {
        if (variant.name.empty()) return integrity_error("empty name in variant definition");
        for (const auto& type : variant.types) {
            if (!is_type(TypeName(type))) {
                return integrity_error(fmt::format("invalid type `{}` used in variant '{}'", type, variant.name));
            }
        }
    }
    for (const auto& [name, type] : actions()) {
        if (!is_type(TypeName(type))) return integrity_error(fmt::format("invalid type `{}` used in action '{}'", type, name));
    }
    for (const auto& [name, type] : tables()) {
        if (!is_type(TypeName(type))) return integrity_error(fmt::format("invalid type `{}` used in table '{}'", type, name));
    }
    for (const auto& [name, type] : action_results()) {
        if (!is_type(TypeName(type))) {
            return integrity_error(fmt::format("invalid type `{}` used in action result '{}'", type, name));
        }
    }
    return {};
}

// Type definitions must lead somewhere: no chain may come back to a name it
// has passed, or pass more than kMaxNesting type definitions. Two walks from
// each definition: by whole names (as encoding and decoding resolve a name),
// and by base names with suffixes stripped (as is_type and the recursion over
// "[]" and "?" follow them, where a to a[] is a cycle as well).
std::expected<void, ABIError> ABI::validate_typedef_chains() const {
    const auto circular = [](std::string_view name) {
        return integrity_error(fmt::format("circular reference in type `{}`", name));
    };
    const auto too_deep = [](std::string_view name) {
        return integrity_error(
            fmt::format("type definitions nested more than {} deep in type `{}`", kMaxNesting, name));
    };
    for (const auto& [name, type] : typedefs()) {
        Walk chain;
        chain.push(name);
        chain.push(type);
        for (auto entry = typedefs().find(type); entry != typedefs().end(); entry = typedefs().find(entry->second)) {
            // Every name on the chain is a type definition here.
            if (chain.contains(entry->second)) return circular(name);
            if (chain.size() > kMaxNesting) return too_deep(name);
            chain.push(entry->second);
        }
    }
    for (const auto& [name, type] : typedefs()) {
        Walk chain;
        chain.push(name);
        std::string_view base = strip_type_suffixes(TypeName(type)).text();
        for (auto entry = typedefs().find(base); entry != typedefs().end(); entry = typedefs().find(base)) {
            if (chain.contains(base)) return circular(name);
            if (chain.size() >= kMaxNesting) return too_deep(name);
            chain.push(base);
            base = strip_type_suffixes(TypeName(entry->second)).text();
        }
    }
    return {};
}

std::expected<void, ABIError> ABI::validate_structs() const {
    for (const auto& [key, record] : structs()) {
        if (record.name.empty()) return integrity_error("empty name in struct definition");
        // The bases are structs only, and the chain of them ends.
        Walk chain;
        chain.push(record.name);
        for (std::string_view base = record.base; !base.empty();) {
            const auto parent = structs().find(base);
            if (parent == structs().end()) {
                return integrity_error(fmt::format("invalid type used in '{}::base': `{}`", record.name, base));
            }
            if (chain.contains(parent->second.name)) {
                return integrity_error(fmt::format("circular reference in struct '{}'", record.name));
            }
            if (chain.size() > kMaxNesting) {
                return integrity_error(
                    fmt::format("base structs nested more than {} deep in struct '{}'", kMaxNesting, record.name));
            }
            chain.push(parent->second.name);
            base = parent->second.base;
        }
        for (const auto& field : record.fields) {
            if (!is_type(TypeName(field.type_).remove_bin_extension())) {
                return integrity_error(fmt::format("invalid type used in field '{}::{}': `{}`", record.name,
                                                   field.name, field.type_));
            }
        }
    }
    return {};
}

bool ABI::is_type(TypeName name) const noexcept {
    // The base name is a type when it is built in, a struct or a variant, or a
    // type definition whose type is one. The definitions followed are at most
    // kMaxNesting: a built ABI has no longer chain, and while the maps are
    // being filled a longer one (or a cycle) is refused by validation anyway.
    std::string_view base = strip_type_suffixes(name).text();
    for (std::size_t followed = 0;; ++followed) {
        if (is_builtin(base) || structs().contains(base) || variants().contains(base)) return true;
        const auto entry = typedefs().find(base);
        if (entry == typedefs().end() || followed == kMaxNesting) return false;
        base = strip_type_suffixes(TypeName(entry->second)).text();
    }
}

const std::string* ABI::find_typedef(std::string_view name) const noexcept {
    const auto entry = typedefs().find(name);
    return entry == typedefs().end() ? nullptr : &entry->second;
}

const definition::Struct* ABI::find_struct(std::string_view name) const noexcept {
    const auto entry = structs().find(name);
    return entry == structs().end() ? nullptr : &entry->second;
}

const definition::Variant* ABI::find_variant(std::string_view name) const noexcept {
    const auto entry = variants().find(name);
    return entry == variants().end() ? nullptr : &entry->second;
}

const std::string* ABI::find_action(Name name) const noexcept {
    const auto entry = actions().find(name);
    return entry == actions().end() ? nullptr : &entry->second;
}

const std::string* ABI::find_table(Name name) const noexcept {
    const auto entry = tables().find(name);
    return entry == tables().end() ? nullptr : &entry->second;
}

const std::string* ABI::find_action_result(Name name) const noexcept {
    const auto entry = action_results().find(name);
    return entry == action_results().end() ? nullptr : &entry->second;
}

TypeName ABI::resolve_type(TypeName name) const noexcept {
    // A built ABI has no cycle and no chain longer than kMaxNesting, so the
    // bound never cuts a resolution short.
    std::string_view resolved = name.text();
    for (std::size_t step = 0; step <= kMaxNesting; ++step) {
        const auto entry = typedefs().find(resolved);
        if (entry == typedefs().end()) break;
        resolved = entry->second;
    }
    return TypeName(resolved);
}

std::string ABI::debug() const {
    const auto text = [](const std::string& s) { return debug_quote(s); };
    const auto name = [](const Name& n) { return n.to_string(); };
    const auto record = [](const auto& r) { return r.debug(); };
    return debug_record("ABI", {{"typedefs", debug_map(typedefs(), text, text)},
                                {"structs", debug_map(structs(), text, record)},
                                {"actions", debug_map(actions(), name, text)},
                                {"tables", debug_map(tables(), name, text)},
                                {"variants", debug_map(variants(), text, record)},
                                {"action_results", debug_map(action_results(), name, text)}});
}

}  // namespace yelv::abi
