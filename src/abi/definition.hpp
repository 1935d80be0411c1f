#pragma once
// The in-memory form of a contract's ABI JSON text: ten plain records, read
// from JSON and never written back. Reading checks the shape of the JSON and
// that the names of actions, tables and action results are valid names;
// versions, uniqueness and references between types are checked when an ABI
// is built from the definition.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "types/name.hpp"

namespace yelv::abi::definition {

// A type alias.
struct TypeDef {
    std::string new_type_name;
    std::string type;

    bool operator==(const TypeDef&) const = default;
};

// One member of a struct; type_ holds the JSON key "type".
struct Field {
    std::string name;
    std::string type_;

    // Field { name: "a", type_: "uint8" }
    [[nodiscard]] std::string debug() const;
    bool operator==(const Field&) const = default;
};

struct Struct {
    std::string name;
    std::string base;
    std::vector<Field> fields;

    // Struct { name: "s", base: "", fields: [Field { ... }, ...] }
    [[nodiscard]] std::string debug() const;
    bool operator==(const Struct&) const = default;
};

// The action record of a definition (not a chain action).
struct Action {
    Name name;
    std::string type;
    std::string ricardian_contract;

    bool operator==(const Action&) const = default;
};

struct Table {
    Name name;
    std::string type;
    std::string index_type;
    std::vector<std::string> key_names;
    std::vector<std::string> key_types;

    bool operator==(const Table&) const = default;
};

// A ricardian clause.
struct ClausePair {
    std::string id;
    std::string body;

    bool operator==(const ClausePair&) const = default;
};

struct ErrorMessage {
    std::uint64_t error_code = 0;
    std::string error_msg;

    bool operator==(const ErrorMessage&) const = default;
};

struct Variant {
    std::string name;
    std::vector<std::string> types;

    // Variant { name: "v", types: ["a", "b"] }
    [[nodiscard]] std::string debug() const;
    bool operator==(const Variant&) const = default;
};

struct ActionResult {
    Name name;
    std::string result_type;

    bool operator==(const ActionResult&) const = default;
};

// A whole ABI definition. Only "version" is required; the lists are empty when
// their keys are absent. Other keys ("abi_extensions" among them) are dropped.
struct ABIDefinition {
    std::string version;
    std::vector<TypeDef> types;
    std::vector<Struct> structs;
    std::vector<Action> actions;
    std::vector<Table> tables;
    std::vector<ClausePair> ricardian_clauses;
    std::vector<ErrorMessage> error_messages;
    std::vector<Variant> variants;
    std::vector<ActionResult> action_results;

    // What a read keeps. Types: only what an ABI is built from (the version,
    // names and types); the other texts (ricardian contracts and clauses,
    // error messages, tables' index types, key names and key types) are read
    // with the same checks and errors and left empty.
    enum class Keep : bool { All, Types };

    // Reads the whole text in one pass, each record from its object or its
    // array form; only whitespace may follow the definition. The first error
    // ends the read, with its position ("missing field `version` at line 1
    // column 2").
    [[nodiscard]] static std::expected<ABIDefinition, json::Error> from_json(std::string_view text,
                                                                            Keep keep = Keep::All);

    bool operator==(const ABIDefinition&) const = default;
};

}  // namespace yelv::abi::definition
