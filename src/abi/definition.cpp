/*
 * Reads ABI definition JSON into ABIDefinition records and gives their debug forms. Every record
 * type has a shape listing its keys, and the reader calls back with a member's index in that list,
 * so each reader's switch follows the order of its shape's array. Readers nest: the definition
 * reads lists of records, and records read texts, names, numbers or lists of them. One flag,
 * passed down from from_json, decides whether documentation texts such as ricardian contracts,
 * table key metadata, clauses and error messages are stored or only checked to be strings.
 */
#include "abi/definition.hpp"

#include <utility>

#include "error.hpp"
#include "json/forms.hpp"

namespace yelv::abi::definition {

namespace {

using json::Error;
using json::Reader;
using json::RecordMember;
using json::RecordShape;
using Done = std::expected<void, Error>;

// ---- record shapes: keys in declared order (also the order of the array form) ----

constexpr RecordMember kTypeDefMembers[] = {{"new_type_name"}, {"type"}};
constexpr RecordShape kTypeDefShape{"struct TypeDef", "struct TypeDef with 2 elements", kTypeDefMembers};

constexpr RecordMember kFieldMembers[] = {{"name"}, {"type"}};
constexpr RecordShape kFieldShape{"struct Field", "struct Field with 2 elements", kFieldMembers};

constexpr RecordMember kStructMembers[] = {{"name"}, {"base", false}, {"fields"}};
constexpr RecordShape kStructShape{"struct Struct", "struct Struct with 3 elements", kStructMembers};

constexpr RecordMember kActionMembers[] = {{"name"}, {"type"}, {"ricardian_contract", false}};
constexpr RecordShape kActionShape{"struct Action", "struct Action with 3 elements", kActionMembers};

constexpr RecordMember kTableMembers[] = {
    {"name"}, {"type"}, {"index_type", false}, {"key_names"}, {"key_types", false}};
constexpr RecordShape kTableShape{"struct Table", "struct Table with 5 elements", kTableMembers};

constexpr RecordMember kClausePairMembers[] = {{"id"}, {"body"}};
constexpr RecordShape kClausePairShape{"struct ClausePair", "struct ClausePair with 2 elements", kClausePairMembers};

constexpr RecordMember kErrorMessageMembers[] = {{"error_code"}, {"error_msg"}};
constexpr RecordShape kErrorMessageShape{"struct ErrorMessage", "struct ErrorMessage with 2 elements",
                                         kErrorMessageMembers};

constexpr RecordMember kVariantMembers[] = {{"name"}, {"types", false}};
constexpr RecordShape kVariantShape{"struct Variant", "struct Variant with 2 elements", kVariantMembers};

constexpr RecordMember kActionResultMembers[] = {{"name"}, {"result_type"}};
constexpr RecordShape kActionResultShape{"struct ActionResult", "struct ActionResult with 2 elements",
                                         kActionResultMembers};

constexpr RecordMember kABIDefinitionMembers[] = {
    {"version"},          {"types", false},          {"structs", false},
    {"actions", false},   {"tables", false},         {"ricardian_clauses", false},
    {"error_messages", false}, {"variants", false},  {"action_results", false}};
constexpr RecordShape kABIDefinitionShape{"struct ABIDefinition", "struct ABIDefinition with 9 elements",
                                          kABIDefinitionMembers};

// The expected-type text given to read_unsigned when an error code is read.
constexpr std::string_view kU64Expected = "u64";

// ---- value readers ------------------------------------------------------------------

Done read_text(Reader& in, std::string& out) {
    auto text = in.read_str();
    if (!text) return std::unexpected(std::move(text.error()));
    // assign replaces whatever the record held, so a reader may fill a field that is not empty.
    out.assign(*text);
    return {};
}

// A text kept only when the whole definition is: otherwise checked alone.
Done read_documentation(Reader& in, std::string& out, bool keep) {
    if (keep) return read_text(in, out);
    // When not kept, the value must still be a string, but out is not touched; a freshly made
    // record keeps it empty.
    return in.check_str();
}

Done read_name(Reader& in, Name& out) {
    auto name = json::read_name(in);
    if (!name) return std::unexpected(std::move(name.error()));
    out = *name;
    return {};
}

Done read_u64(Reader& in, std::uint64_t& out) {
    auto n = in.read_unsigned<std::uint64_t>(kU64Expected);
    if (!n) return std::unexpected(std::move(n.error()));
    out = *n;
    return {};
}

Done read_texts(Reader& in, std::vector<std::string>& out) {
    // Each element is appended before it is read, so a failed element stays at the end of out; the
    // whole read fails with it.
    return in.read_list([&]() { return read_text(in, out.emplace_back()); });
}

Done read_documentation_texts(Reader& in, std::vector<std::string>& out, bool keep) {
    if (keep) return read_texts(in, out);
    // Elements are still checked one by one as strings, and nothing is appended, so the list stays
    // empty.
    return in.read_list([&]() { return in.check_str(); });
}

// A record of the given shape, built in place: read_member(record, index)
// reads the member at that index into the record.
template <class T, class F>
Done read_record(Reader& in, const RecordShape& shape, T& record, F&& read_member) {
    // The index passed to read_member is the member's position in shape.members, whichever form
    // the JSON used.
    return in.read_record(shape, [&](std::size_t member) { return read_member(in, record, member); });
}

// A list of records, each element read into a new record at the end of out.
// Most lists hold a handful of records: room for eight, made when the first
// arrives, spares the small lists their first regrowths.
template <class T, class ReadOne>
Done read_records(Reader& in, std::vector<T>& out, ReadOne read_one) {
    return in.read_list([&]() {
        if (out.empty()) out.reserve(8);
        // The new record is read in place, so no record is copied into the list.
        return read_one(in, out.emplace_back());
    });
}

// A record of two texts, most often taken whole (Reader::take_plain_string_record).
template <class T>
Done read_two_texts(Reader& in, const RecordShape& shape, T& out, std::string T::*first, std::string T::*second) {
    std::string_view texts[2];
    // When the record cannot be taken whole, the general record reader below reads it, so the
    // result is the same either way.
    if (in.take_plain_string_record(shape, texts)) {
        (out.*first).assign(texts[0]);
        (out.*second).assign(texts[1]);
        return {};
    }
    return read_record(in, shape, out, [&](Reader& r, T& record, std::size_t member) {
        // Both shapes given here have two members, so any index but 0 is the second text.
        return read_text(r, member == 0 ? record.*first : record.*second);
    });
}

Done read_type_def(Reader& in, TypeDef& out) {
    return read_two_texts(in, kTypeDefShape, out, &TypeDef::new_type_name, &TypeDef::type);
}

Done read_field(Reader& in, Field& out) { return read_two_texts(in, kFieldShape, out, &Field::name, &Field::type_); }

Done read_struct(Reader& in, Struct& out) {
    // Indexes 0, 1, 2 follow kStructMembers: name, base, fields.
    return read_record(in, kStructShape, out, [](Reader& r, Struct& s, std::size_t member) -> Done {
        switch (member) {
            case 0: return read_text(r, s.name);
            case 1: return read_text(r, s.base);
            default: return read_records(r, s.fields, read_field);
        }
    });
}

Done read_action(Reader& in, Action& out, bool keep) {
    return read_record(in, kActionShape, out, [keep](Reader& r, Action& a, std::size_t member) -> Done {
        switch (member) {
            // The action name is read as a Name; its type stays text because ABI::validate checks
            // it with is_type.
            case 0: return read_name(r, a.name);
            case 1: return read_text(r, a.type);
            default: return read_documentation(r, a.ricardian_contract, keep);
        }
    });
}

Done read_table(Reader& in, Table& out, bool keep) {
    return read_record(in, kTableShape, out, [keep](Reader& r, Table& t, std::size_t member) -> Done {
        switch (member) {
            case 0: return read_name(r, t.name);
            case 1: return read_text(r, t.type);
            // index_type, key_names and key_types are documentation; only name and type are always
            // stored.
            case 2: return read_documentation(r, t.index_type, keep);
            case 3: return read_documentation_texts(r, t.key_names, keep);
            default: return read_documentation_texts(r, t.key_types, keep);
        }
    });
}

Done read_clause_pair(Reader& in, ClausePair& out, bool keep) {
    return read_record(in, kClausePairShape, out, [keep](Reader& r, ClausePair& c, std::size_t member) {
        return read_documentation(r, member == 0 ? c.id : c.body, keep);
    });
}

Done read_error_message(Reader& in, ErrorMessage& out, bool keep) {
    return read_record(in, kErrorMessageShape, out, [keep](Reader& r, ErrorMessage& e, std::size_t member) -> Done {
        // The error code is always read as a u64, even when the message is only checked.
        if (member == 0) return read_u64(r, e.error_code);
        return read_documentation(r, e.error_msg, keep);
    });
}

Done read_variant(Reader& in, Variant& out) {
    return read_record(in, kVariantShape, out, [](Reader& r, Variant& v, std::size_t member) -> Done {
        if (member == 0) return read_text(r, v.name);
        // Variant alternatives are always stored: ABI::validate checks each of them as a type.
        return read_texts(r, v.types);
    });
}

Done read_action_result(Reader& in, ActionResult& out) {
    return read_record(in, kActionResultShape, out, [](Reader& r, ActionResult& a, std::size_t member) -> Done {
        if (member == 0) return read_name(r, a.name);
        return read_text(r, a.result_type);
    });
}

// keep: whether the texts that no ABI uses are kept.
Done read_abi_definition(Reader& in, ABIDefinition& out, bool keep) {
    // The readers of records with such texts, bound to keep.
    const auto kept = [keep](auto read_one) {
        // Binds keep into a two-argument reader, the form read_records calls, for the readers that
        // take keep as a third argument.
        return [keep, read_one](Reader& r, auto& record) { return read_one(r, record, keep); };
    };
    // The switch follows kABIDefinitionMembers: 0 version through 7 variants, and the default is
    // 8, action_results.
    return read_record(in, kABIDefinitionShape, out, [&](Reader& r, ABIDefinition& d, std::size_t member) -> Done {
        switch (member) {
            case 0: return read_text(r, d.version);
            case 1: return read_records(r, d.types, read_type_def);
            case 2: return read_records(r, d.structs, read_struct);
            // ABI::from_str passes Keep::Types, so an ABI built from text never stores the
            // ricardian contracts, table documentation, clauses or error messages read here.
            case 3: return read_records(r, d.actions, kept(read_action));
            case 4: return read_records(r, d.tables, kept(read_table));
            case 5: return read_records(r, d.ricardian_clauses, kept(read_clause_pair));
            case 6: return read_records(r, d.error_messages, kept(read_error_message));
            case 7: return read_records(r, d.variants, read_variant);
            default: return read_records(r, d.action_results, read_action_result);
        }
    });
}

// ---- debug forms ----------------------------------------------------------------------

template <class T, class F>
std::string debug_list(const std::vector<T>& items, F&& debug_one) {
    std::string out = "[";
    // An empty list gives "[]"; items are joined with ", " in list order.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ", ";
        out += debug_one(items[i]);
    }
    out += ']';
    return out;
}

}  // namespace

std::string Field::debug() const {
    // Both texts are quoted with debug_quote.
    return debug_record("Field", {{"name", debug_quote(name)}, {"type_", debug_quote(type_)}});
}

std::string Struct::debug() const {
    // Fields are listed by their own debug forms, in the order they were read.
    return debug_record("Struct", {{"name", debug_quote(name)},
                                   {"base", debug_quote(base)},
                                   {"fields", debug_list(fields, [](const Field& f) { return f.debug(); })}});
}

std::string Variant::debug() const {
    return debug_record("Variant", {{"name", debug_quote(name)},
                                    {"types", debug_list(types, [](const std::string& t) { return debug_quote(t); })}});
}

std::expected<ABIDefinition, json::Error> ABIDefinition::from_json(std::string_view text, Keep keep) {
    // Errors from the document reader or from any nested reader pass through unchanged as
    // json::Error.
    return json::read_document(text, [keep](Reader& in) -> std::expected<ABIDefinition, Error> {
        ABIDefinition definition;
        // Only Keep::All stores documentation texts; any other value only checks them.
        if (auto read = read_abi_definition(in, definition, keep == Keep::All); !read) {
            return std::unexpected(std::move(read.error()));
        }
        return definition;
    });
}

}  // namespace yelv::abi::definition
