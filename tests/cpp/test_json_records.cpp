// Record readers built from the Reader's blocks, as the ABI definition and
// transaction readers build theirs: object and array forms, lists, optional
// members, names, bytes, numbers and sub-values turned into Values.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "json/forms.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

using yelv::json::Error;
using yelv::json::Reader;
using yelv::json::RecordMember;
using yelv::json::RecordShape;
using yelv::json::Value;

namespace {

// One member of a struct's field list. type_ is filled from the member named "type".
struct Field {
    std::string name;
    std::string type_;
};

// base is optional in its shape, so it stays empty when the key is absent.
struct Struct {
    std::string name;
    std::string base;
    std::vector<Field> fields;
};

// id starts at zero, owner is read as a Name, and data may be absent.
struct Item {
    std::uint64_t id = 0;
    yelv::Name owner;
    Value data;
};

using Extension = std::pair<std::uint16_t, yelv::Bytes>;

// A false second value marks a member that may be left out. base below can be absent, while a
// missing name or fields is reported.
constexpr RecordMember kFieldMembers[] = {{"name"}, {"type"}};
// The first text names the record in invalid-type errors. The second names it in invalid-length
// errors for the array form, e.g. "expected struct Field with 2 elements".
constexpr RecordShape kFieldShape{"struct Field", "struct Field with 2 elements", kFieldMembers};
constexpr RecordMember kStructMembers[] = {{"name"}, {"base", false}, {"fields"}};
constexpr RecordShape kStructShape{"struct Struct", "struct Struct with 3 elements", kStructMembers};
constexpr RecordMember kItemMembers[] = {{"id"}, {"owner"}, {"data", false}};
constexpr RecordShape kItemShape{"struct Item", "struct Item with 3 elements", kItemMembers};
constexpr RecordMember kExtensionMembers[] = {{"0"}, {"1"}};
// The trailing false limits the tuple to its array form, so an object in its place is an invalid
// type.
constexpr RecordShape kExtensionShape{"a tuple of size 2", "a tuple of size 2", kExtensionMembers, false};

// Moves a read value into its target, or hands the error back unchanged so the record read fails
// with it and its position.
template <class T>
std::expected<void, Error> assign(T& target, std::expected<T, Error> value) {
    if (!value) return std::unexpected(std::move(value.error()));
    target = std::move(*value);
    return {};
}

std::expected<Field, Error> read_field(Reader& in) {
    Field field;
    // read_record calls back with the member's index in the shape, whatever the key order or form.
    // Index 0 is name, and any other index is type.
    auto read = in.read_record(kFieldShape, [&](std::size_t member) {
        return assign(member == 0 ? field.name : field.type_, in.read_string());
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return field;
}

std::expected<Struct, Error> read_struct(Reader& in) {
    Struct result;
    auto read = in.read_record(kStructShape, [&](std::size_t member) -> std::expected<void, Error> {
        switch (member) {
            case 0: return assign(result.name, in.read_string());
            case 1: return assign(result.base, in.read_string());
            default:
                // The fields member is a list of nested records, and each one is appended only
                // after it reads fully.
                return in.read_list([&]() -> std::expected<void, Error> {
                    auto field = read_field(in);
                    if (!field) return std::unexpected(std::move(field.error()));
                    result.fields.push_back(std::move(*field));
                    return {};
                });
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return result;
}

std::expected<Item, Error> read_item(Reader& in) {
    Item item;
    auto read = in.read_record(kItemShape, [&](std::size_t member) -> std::expected<void, Error> {
        switch (member) {
            // The text given to read_unsigned names the type in range and type errors, as in
            // "expected u64".
            case 0: return assign(item.id, in.read_unsigned<std::uint64_t>("u64"));
            case 1: return assign(item.owner, yelv::json::read_name(in));
            // read_value turns the whole sub-value into a Value, whatever its kind.
            default: return assign(item.data, in.read_value());
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return item;
}

std::expected<std::vector<Extension>, Error> read_extensions(Reader& in) {
    std::vector<Extension> extensions;
    auto read = in.read_list([&]() {
        Extension extension;
        auto element = in.read_record(kExtensionShape, [&](std::size_t member) -> std::expected<void, Error> {
            if (member == 0) return assign(extension.first, in.read_unsigned<std::uint16_t>("u16"));
            return assign(extension.second, yelv::json::read_bytes(in));
        });
        // A tuple is kept only when both its members read. The result, success or error, goes back
        // to read_list.
        if (element) extensions.push_back(std::move(extension));
        return element;
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return extensions;
}

template <class F>
std::string error_of(std::string_view text, F read) {
    // read_document reads one value and then requires the end of the text, which gives the
    // trailing-characters errors.
    auto result = yelv::json::read_document(text, read);
    return result ? std::string("read") : result.error().message();
}

}  // namespace

TEST(JsonRecords, ReadObjectAndArrayFormsMixedFreely) {
    // Keys come in any order, and object and array forms mix inside one list. Unknown keys are
    // read over even when repeated; only known keys count as duplicates.
    auto s = yelv::json::read_document(
        R"({"fields": [{"type": "u64", "name": "a"}, ["b", "string"]], "unknown": [1, {"x": null}],
            "name": "s", "unknown": 2})",
        read_struct);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->name, "s");
    EXPECT_EQ(s->base, "");
    ASSERT_EQ(s->fields.size(), 2u);
    EXPECT_EQ(s->fields[0].name, "a");
    EXPECT_EQ(s->fields[0].type_, "u64");
    EXPECT_EQ(s->fields[1].name, "b");
    EXPECT_EQ(s->fields[1].type_, "string");

    // In array form members go by position, and the escape in the nested field name is decoded.
    auto array_form = yelv::json::read_document(R"(["s", "base", [{"name": "\u0061", "type": "t"}]])", read_struct);
    ASSERT_TRUE(array_form) << array_form.error().message();
    EXPECT_EQ(array_form->base, "base");
    EXPECT_EQ(array_form->fields.at(0).name, "a");
}

TEST(JsonRecords, RecordErrorsCarryTheirPositions) {
    const struct {
        std::string_view text;
        const char* message;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{}", "missing field `name` at line 1 column 2"},
        {R"({"name":"s","base":"b"})", "missing field `fields` at line 1 column 23"},
        {R"({"base":"b"})", "missing field `name` at line 1 column 12"},
        {R"({"name":"a","name":"b","fields":[]})", "duplicate field `name` at line 1 column 18"},
        {R"({"name":"a" , "name" : "b"})", "duplicate field `name` at line 1 column 21"},
        {R"(["s"])", "invalid length 2, expected struct Struct with 3 elements at line 1 column 5"},
        {"[]", "invalid length 0, expected struct Struct with 3 elements at line 1 column 2"},
        {R"(["s","b",[],1])", "trailing characters at line 1 column 13"},
        {R"(["s","b",[],])", "trailing comma at line 1 column 13"},
        {R"({"name":"s","base":null,"fields":[]})", "invalid type: null, expected a string at line 1 column 23"},
        {R"({"name":"s","fields":{}})", "invalid type: map, expected a sequence at line 1 column 21"},
        {R"({"name":"s","fields":[5]})", "invalid type: integer `5`, expected struct Field at line 1 column 23"},
        {"null", "invalid type: null, expected struct Struct at line 1 column 4"},
        {"\"s\"", "invalid type: string \"s\", expected struct Struct at line 1 column 3"},
        {R"({"name":"s","fields":[{"name":"f"}]})", "missing field `type` at line 1 column 34"},
        {R"({"name":"s","fields":[["f"]]})", "invalid length 1, expected struct Field with 2 elements at line 1 column 27"},
        {R"({"name":)", "EOF while parsing a value at line 1 column 8"},
        {R"({"name" "s"})", "expected `:` at line 1 column 9"},
        {R"({"name":"s","fields":[]} x)", "trailing characters at line 1 column 26"},
        {R"({"x":[1,]})", "expected value at line 1 column 9"},
        {R"({"name":"s","fields":[],"x":tru})", "expected ident at line 1 column 32"},
        {"{\"name\":\"s\",\n \"fields\": [\n  {\"name\": 1}]}", "invalid type: integer `1`, expected a string at line 3 column 12"},
    };
    // Missing fields are reported where the object closed: in "{}" that is after the closing
    // brace, column 2. A duplicate is reported at the end of its key: the second "name" ends at
    // column 18.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text, read_struct), c.message) << c.text;
}

TEST(JsonRecords, NamesNumbersAndValues) {
    auto item = yelv::json::read_document(R"({"data": {"k": [1, -2.5]}, "owner": "eosio.token", "id": 18446744073709551615})",
                                          read_item);
    ASSERT_TRUE(item) << item.error().message();
    EXPECT_EQ(item->id, 18446744073709551615u);
    EXPECT_EQ(item->owner, yelv::Name(0x5530ea033482a600));
    EXPECT_EQ(yelv::json::to_string(item->data), R"({"k":[1,-2.5]})");

    const struct {
        std::string_view text;
        const char* message;
    } cases[] = {
        {R"({"owner":"TOOLONGNAMEXYZ1","id":1})", "Name is longer than 13 characters: \"TOOLONGNAMEXYZ1\" at line 1 column 26"},
        {R"({"id":1,"owner":"A"})",
         "Name not properly normalized (given name: \"A\", normalized: \"\") at line 1 column 20"},
        {R"({"id":1,"owner":5})", "invalid type: integer `5`, expected a borrowed string at line 1 column 17"},
        {R"({"id":-1,"owner":"a"})", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
        {R"({"id":1.5,"owner":"a"})", "invalid type: floating point `1.5`, expected u64 at line 1 column 9"},
        {R"({"id":-0,"owner":"a"})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 8"},
        {R"({"id":"5","owner":"a"})", "invalid type: string \"5\", expected u64 at line 1 column 9"},
        {R"({"id":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 26"},
        {R"({"id":1e400})", "number out of range at line 1 column 11"},
        {R"({"id":1,"owner":"a","data":[1,}"])", "expected value at line 1 column 31"},
    };
    // Positions fall after the offending value: {"id":-1 ends at column 8. 18446744073709551616
    // parses as a double, so it is a type error for u64, not a range error.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text, read_item), c.message) << c.text;
}

TEST(JsonRecords, TuplesOfExtensions) {
    // Each tuple is an array of a u16 and a hex string. 65535, the largest u16, fits, and an empty
    // string gives empty bytes.
    auto extensions = yelv::json::read_document(R"([[1, "00ff"], [65535, ""]])", read_extensions);
    ASSERT_TRUE(extensions) << extensions.error().message();
    ASSERT_EQ(extensions->size(), 2u);
    EXPECT_EQ((*extensions)[0].first, 1);
    EXPECT_EQ((*extensions)[0].second.to_hex(), "00ff");
    EXPECT_EQ((*extensions)[1].first, 65535);
    EXPECT_TRUE((*extensions)[1].second.empty());

    const struct {
        std::string_view text;
        const char* message;
    } cases[] = {
        {R"([[70000, ""]])", "invalid value: integer `70000`, expected u16 at line 1 column 7"},
        {"[[1]]", "invalid length 1, expected a tuple of size 2 at line 1 column 4"},
        {R"([[1, "abc"]])", "Odd number of digits at line 1 column 11"},
        {R"([[1, "zz", 3]])", "Invalid character 'z' at position 0 at line 1 column 11"},
        {R"([[1, "", 3]])", "trailing characters at line 1 column 10"},
        {"[{}]", "invalid type: map, expected a tuple of size 2 at line 1 column 1"},
        {"5", "invalid type: integer `5`, expected a sequence at line 1 column 1"},
        {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {"[[1, 5]]", "invalid type: integer `5`, expected a string at line 1 column 6"},
    };
    // 70000 exceeds the u16 range, so it is an invalid value rather than an invalid type. Hex
    // errors keep their own wording with the position appended.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text, read_extensions), c.message) << c.text;
}

TEST(JsonRecords, MembersLeftUnreadAreReadOver) {
    // A callback that reads nothing for a member: the value is read over for it.
    static constexpr RecordMember members[] = {{"a", false}, {"b", false}};
    static constexpr RecordShape shape{"struct Pair", "struct Pair with 2 elements", members};
    for (const std::string_view text : {R"({"a": [1, {"x": 2}], "b": "kept"})", R"([[1, {"x": 2}], "kept"])"}) {
        Reader in(text);
        std::string b;
        // Member 0 returns without reading, and its value is read over in both forms. b still
        // lines up with its value, and finish then finds the end.
        auto read = in.read_record(shape, [&](std::size_t member) -> std::expected<void, Error> {
            if (member == 0) return {};
            return assign(b, in.read_string());
        });
        ASSERT_TRUE(read) << text << ": " << read.error().message();
        EXPECT_TRUE(in.finish());
        EXPECT_EQ(b, "kept");
    }
}

TEST(JsonRecords, NestingThroughRecordsIsLimited) {
    // A list of lists of ... read by a recursive reader stops at the depth limit.
    std::function<std::expected<void, Error>(Reader&)> nested = [&](Reader& in) {
        // Each level recurses through read_list, so the depth limit applies: 100000 brackets stop
        // at column 128, while 50 levels stay under it.
        return in.read_list([&] { return nested(in); });
    };
    EXPECT_EQ(error_of(std::string(100'000, '['), nested), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(error_of(std::string(50, '[') + std::string(50, ']'), nested), "read");
    // Values read over nest without limit and without recursion.
    std::string deep = R"({"x": )" + std::string(100'000, '[') + std::string(100'000, ']') + R"(, "name": "s", "fields": []})";
    // The 100000-deep value under an unknown key is read over without a depth limit.
    EXPECT_EQ(error_of(deep, read_struct), "read");
    std::string open = R"({"x": )" + std::string(100'000, '[');
    // The unclosed value fails only at the end of input: the 6 characters of {"x": plus 100000
    // brackets give column 100006.
    EXPECT_EQ(error_of(open, read_struct), "EOF while parsing a list at line 1 column 100006");
}

TEST(JsonRecords, ValueFormsOfNamesAndBytes) {
    // Names and bytes become strings. Bytes are written as lowercase hex whatever case they came
    // in, and empty bytes give an empty string.
    EXPECT_EQ(yelv::json::to_json(yelv::Name(0x5530ea0000000000)), Value("eosio"));
    EXPECT_EQ(yelv::json::to_json(yelv::Bytes()), Value(""));
    EXPECT_EQ(yelv::json::to_json(*yelv::Bytes::from_hex("00ABff")), Value("00abff"));

    EXPECT_EQ(yelv::json::name_from_json(Value("eosio"))->value(), 0x5530ea0000000000u);
    // A name whose normalized form differs, here because of a trailing dot, is rejected. A
    // non-string is an invalid type.
    EXPECT_EQ(yelv::json::name_from_json(Value("a.")).error().message(),
              "Name not properly normalized (given name: \"a.\", normalized: \"a\")");
    EXPECT_EQ(yelv::json::name_from_json(Value(5)).error().message(), "invalid type: integer `5`, expected a borrowed string");

    EXPECT_EQ(yelv::json::bytes_from_json(Value("ABcd"))->to_hex(), "abcd");
    EXPECT_EQ(yelv::json::bytes_from_json(Value("abc")).error().message(), "Odd number of digits");
    EXPECT_EQ(yelv::json::bytes_from_json(Value(5)).error().message(), "invalid type: integer `5`, expected a string");
}
