// Decoding into a sink and encoding from a source: the calls a sink receives,
// sinks and sources that stop or refuse, the keys of an ABI, copied and moved
// ABIs, one ABI used by several threads at once, the plans' name index, and
// the diagnostics of a sink other than the JSON one.

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "abi/abi.hpp"
#include "diag.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

using yelv::AntelopeValue;
using yelv::Bytes;
using yelv::ByteStream;
using yelv::full_error_message;
using yelv::abi::ABI;
using yelv::abi::ABIError;
using yelv::abi::Failure;
using yelv::abi::JsonSource;
using yelv::abi::Key;
using yelv::abi::Stopped;
using yelv::abi::TypeName;

namespace {

// The fixture ABI covers each kind of type a sink can meet: an alias ("names" for name[]), a
// struct with a base, an optional string, a variant whose alternatives are uint8 and base, and a
// trailing "$" field, which is a binary extension in the Antelope ABI format.
constexpr std::string_view kABI = R"({
  "version": "eosio::abi/1.2",
  "types": [{"new_type_name": "names", "type": "name[]"}],
  "structs": [
    {"name": "base", "base": "", "fields": [{"name": "id", "type": "uint8"}]},
    {"name": "item", "base": "base", "fields": [
      {"name": "who", "type": "names"}, {"name": "note", "type": "string?"}, {"name": "pick", "type": "choice"},
      {"name": "more", "type": "uint8$"}]}
  ],
  "variants": [{"name": "choice", "types": ["uint8", "base"]}]
})";

// The function-local static is built once, on the first call, so every test here shares one ABI.
// The language makes that first initialization happen only once even if threads race to it.
const ABI& fixture() {
    static const ABI abi = [] {
        auto built = ABI::from_str(kABI);
        EXPECT_TRUE(built.has_value());
        return std::move(*built);
    }();
    return abi;
}

// Test inputs are meant to be valid hex, so the result is unwrapped directly with value().
Bytes hex(std::string_view text) { return Bytes::from_hex(text).value(); }

yelv::json::Value json(std::string_view text) { return yelv::json::parse(text).value(); }

// Writes each call as a line; refuses the call numbered stop_at (from 0), with
// the error given or as a stop of its own.
class CallLog : public yelv::abi::Sink {
public:
    // One line per sink call, in the order the decoder made them.
    std::vector<std::string> calls;
    // When set, the call at this position (counting from 0) is refused. Since a refused call is
    // not recorded, every later call is refused as well.
    std::optional<std::size_t> stop_at;
    // Error handed back through take_error after a refusal. When it is empty, the decoder reports
    // a plain Stopped instead, as the refusal test shows.
    std::optional<ABIError> refusal;

    bool value(const AntelopeValue& value) override {
        return log("value " + yelv::json::to_string(value.to_variant().value()));
    }
    bool null() override { return log("null"); }
    bool begin_array(std::uint32_t claimed, std::size_t room) override {
        return log("begin_array " + std::to_string(claimed) + " " + std::to_string(room));
    }
    bool end_array() override { return log("end_array"); }
    bool begin_struct(std::size_t fields) override { return log("begin_struct " + std::to_string(fields)); }
    bool field(Key key) override { return log("field " + std::string(key.text)); }
    bool end_struct() override { return log("end_struct"); }
    bool begin_variant(Key alternative) override { return log("begin_variant " + std::string(alternative.text)); }
    bool end_variant() override { return log("end_variant"); }
    // std::exchange hands the error out once and clears it, so a second take_error yields nothing.
    std::optional<ABIError> take_error() override { return std::exchange(refusal, std::nullopt); }

private:
    // Refusing before push_back keeps calls.size() equal to stop_at after a stop. The refusal test
    // depends on this.
    bool log(std::string call) {
        if (stop_at && calls.size() == *stop_at) return false;
        calls.push_back(std::move(call));
        return true;
    }
};

// A CallLog that takes names, assets and strings as typed calls.
class TypedCallLog final : public CallLog {
public:
    // The && means retag runs only when the base call was logged. Otherwise calls.back() would be
    // an earlier line, and retagging it would corrupt the log.
    bool name(yelv::Name name) override { return CallLog::value(AntelopeValue(name)) && retag("name "); }
    bool asset(const yelv::Asset& asset) override { return CallLog::value(AntelopeValue(asset)) && retag("asset "); }
    bool string(std::string_view text) override {
        return CallLog::value(AntelopeValue(std::string(text))) && retag("string ");
    }

private:
    // The call just logged as "value X" becomes "<kind> X".
    bool retag(std::string_view kind) {
        // For example, "value \"alice\"" loses its six-character "value " prefix and becomes "name
        // \"alice\"".
        calls.back().replace(0, std::string_view("value ").size(), kind);
        return true;
    }
};

// A JSON source that stops when asked for a built-in value of one type.
class StoppingSource final : public yelv::abi::Source {
public:
    explicit StoppingSource(yelv::AntelopeType refused) : refused_(refused) {}

    yelv::abi::SourceKind kind(yelv::abi::SourceValue value) override { return json_.kind(value); }
    yelv::abi::SourceValue null_value() override { return json_.null_value(); }
    std::size_t size(yelv::abi::SourceValue array) override { return json_.size(array); }
    yelv::abi::SourceValue item(yelv::abi::SourceValue array, std::size_t i) override { return json_.item(array, i); }
    yelv::abi::Lookup member(yelv::abi::SourceValue object, Key key, yelv::abi::SourceValue& found) override {
        return json_.member(object, key, found);
    }
    std::optional<std::string_view> text(yelv::abi::SourceValue string) override { return json_.text(string); }
    // Only built-in values of the refused type fail, with Failure(Stopped{}). Every other value,
    // and every structural query above, goes to the wrapped JsonSource.
    std::expected<AntelopeValue, Failure> builtin(yelv::AntelopeType type, yelv::abi::SourceValue value) override {
        if (type == refused_) return std::unexpected(Failure(Stopped{}));
        return json_.builtin(type, value);
    }
    std::optional<yelv::json::Value> to_json(yelv::abi::SourceValue value) override { return json_.to_json(value); }

private:
    // Does all the real reading; this class only adds the refusal.
    JsonSource json_;
    yelv::AntelopeType refused_;
};

// Laid out in the order of item's fields, as the expected calls below trace them: id 5, a name
// count of 2, two eight-byte names, a 00 for the absent note, variant index 01 choosing base (the
// second alternative), base's id 7, and 9 for more.
constexpr std::string_view kItemHex = "05" "02" "0000000000ea3055" "0000000000855c34" "00" "01" "07" "09";

}  // namespace

TEST(ABISink, CallsFollowTheLayout) {
    CallLog log;
    const Bytes bytes = hex(kItemHex);
    ByteStream stream(bytes.view());
    ASSERT_TRUE(fixture().decode_into(stream, TypeName("item"), log));
    // The full list holds 20 calls. The refusal loop and the diagnostics test both rely on that
    // count.
    const std::vector<std::string> expected = {
        "begin_struct 5",  // four own fields and the base's one
        "field id", "value 5",
        "field who", "begin_array 2 2", "value \"eosio\"", "value \"alice\"", "end_array",
        "field note", "null",
        "field pick", "begin_variant base", "begin_struct 1", "field id", "value 7", "end_struct", "end_variant",
        "field more", "value 9",
        "end_struct"};
    EXPECT_EQ(log.calls, expected);
}

// decode_variant_ builds a JSON value through the JSON sink. Its output matches the CallLog trace
// one to one: a null for the absent note, and a [name, value] pair for the variant.
TEST(ABISink, TheJsonSinkBuildsWhatDecodeVariantReturns) {
    const Bytes bytes = hex(kItemHex);
    ByteStream first(bytes.view());
    const auto value = fixture().decode_variant_(first, TypeName("item"));
    ASSERT_TRUE(value);
    EXPECT_EQ(yelv::json::to_string(*value),
              R"({"id":5,"who":["eosio","alice"],"note":null,"pick":["base",{"id":7}],"more":9})");
}

// These values do not fit in 64 bits. They are expected as quoted decimal strings, so no digit is
// lost.
TEST(ABISink, The128BitExtremesKeepEveryDigit) {
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"int128", "00000000000000000000000000000080", R"("-170141183460469231731687303715884105728")"},
        {"int128", "ffffffffffffffffffffffffffffff7f", R"("170141183460469231731687303715884105727")"},
        {"uint128", "ffffffffffffffffffffffffffffffff", R"("340282366920938463463374607431768211455")"},
        {"uint128", "00000000000000000100000000000000", R"("18446744073709551616")"},
    };
    for (const auto& [type, data, expected] : cases) {
        const Bytes bytes = hex(data);
        ByteStream in(bytes.view());
        const auto value = fixture().decode_variant_(in, TypeName(type));
        ASSERT_TRUE(value) << type << " " << data;
        EXPECT_EQ(yelv::json::to_string(*value), expected) << type << " " << data;
    }
}

TEST(ABISink, ARefusalEndsDecodingWithTheSinksReason) {
    const Bytes bytes = hex(kItemHex);
    // Stopping at each of the 20 calls in turn makes sure every kind of sink call, including the
    // nested ones inside the variant, ends decoding at once with Stopped and no further calls.
    for (std::size_t stop = 0; stop < 20; ++stop) {
        CallLog stopping;
        stopping.stop_at = stop;
        ByteStream stream(bytes.view());
        auto stopped = fixture().decode_into(stream, TypeName("item"), stopping);
        ASSERT_FALSE(stopped) << stop;
        EXPECT_TRUE(std::holds_alternative<Stopped>(stopped.error())) << stop;
        EXPECT_EQ(stopping.calls.size(), stop);
    }
    // With a refusal error set, the sink's own ABIError reaches the caller in place of Stopped.
    // Its full message carries the "decode error: " prefix.
    CallLog refusing;
    refusing.stop_at = 2;
    refusing.refusal = ABIError(ABIError::DecodeError{"no form here"});
    ByteStream stream(bytes.view());
    auto refused = fixture().decode_into(stream, TypeName("item"), refusing);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(std::holds_alternative<ABIError>(refused.error()));
    EXPECT_EQ(full_error_message(std::get<ABIError>(refused.error())), "decode error: no form here");
}

TEST(ABISink, DataErrorsReachTheCallerUnchanged) {
    CallLog log;
    // Id 5 and a claimed count of 2 names, then the bytes end. The failure is the data's own
    // DeserializeError, not one made by the sink.
    const Bytes bytes = hex("0502");  // the names run out
    ByteStream stream(bytes.view());
    auto failed = fixture().decode_into(stream, TypeName("item"), log);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(std::holds_alternative<ABIError>(failed.error()));
    EXPECT_TRUE(std::get<ABIError>(failed.error()).is<ABIError::DeserializeError>());
}

TEST(ABISink, NamesAssetsAndStringsComeAsTypedCalls) {
    const auto abi = ABI::from_str(R"({"version": "eosio::abi/1.2", "structs": [{"name": "t", "base": "", "fields": [
        {"name": "to", "type": "name"}, {"name": "quantity", "type": "asset"}, {"name": "memo", "type": "string"},
        {"name": "tags", "type": "string[]"}, {"name": "n", "type": "uint8"}]}]})");
    ASSERT_TRUE(abi);
    // Segments in field order: the name, the asset's amount and symbol, the length-prefixed "hi",
    // a one-element array holding an empty string, and the uint8.
    const Bytes bytes = hex("0000000000855c34" "1027000000000000" "04454f5300000000" "026869" "01" "00" "07");
    TypedCallLog log;
    ByteStream stream(bytes.view());
    ASSERT_TRUE(abi->decode_into(stream, TypeName("t"), log));
    // Strings inside an array also arrive through string(), while the uint8 still falls back to
    // value().
    const std::vector<std::string> expected = {
        "begin_struct 5",
        "field to", "name \"alice\"",
        "field quantity", "asset \"1.0000 EOS\"",
        "field memo", "string \"hi\"",
        "field tags", "begin_array 1 1", "string \"\"", "end_array",
        "field n", "value 7",
        "end_struct"};
    EXPECT_EQ(log.calls, expected);
}

TEST(ABISource, EncodesAsTheJsonValueAndStopsWhenTheSourceDoes) {
    // The note member is left out, yet the encoding below must equal kItemHex with its 00 byte. So
    // a missing optional member encodes as absent.
    const auto value = json(R"({"id": 5, "who": ["eosio", "alice"], "pick": ["base", {"id": 7}], "more": 9})");
    Bytes expected;
    ASSERT_TRUE(fixture().encode_variant_(true, expected, TypeName("item"), value));
    EXPECT_EQ(yelv::to_hex(expected.view()), kItemHex);

    JsonSource json_source;
    Bytes out;
    // Encoding through the Source interface over the same JSON must give byte-for-byte the output
    // of encode_variant_.
    ASSERT_TRUE(fixture().encode_from(true, out, TypeName("item"), json_source, JsonSource::of(value)));
    EXPECT_EQ(out, expected);

    // Refusing Name stops encoding at the first element of who.
    StoppingSource stopping(yelv::AntelopeType::Name);
    Bytes partial;
    auto stopped = fixture().encode_from(true, partial, TypeName("item"), stopping, JsonSource::of(value));
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(std::holds_alternative<Stopped>(stopped.error()));
}

TEST(ABIKeys, EachFieldAndAlternativeHasItsOwnIndexBelowTheCount) {
    // Uses the eosio.json ABI so the count is checked against many structs and variants. It must
    // equal the sum of all struct fields plus all variant alternatives.
    const ABI abi = ABI::from_str(yelv::test::builtin_text("eosio.json")).value();
    std::size_t keys = 0;
    for (const auto& [name, record] : abi.structs()) keys += record.fields.size();
    for (const auto& [name, variant] : abi.variants()) keys += variant.types.size();
    EXPECT_EQ(abi.key_count(), keys);

    // The indices a decoding meets are distinct per field and below the count.
    struct KeyCheck final : yelv::abi::Sink {
        std::set<std::pair<std::string, std::uint32_t>> keys;
        std::uint32_t limit = 0;
        bool ok = true;
        bool value(const AntelopeValue&) override { return true; }
        bool null() override { return true; }
        bool begin_array(std::uint32_t, std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool begin_struct(std::size_t) override { return true; }
        bool field(Key key) override {
            // Stays false once any index reaches the limit.
            ok = ok && key.index < limit;
            keys.emplace(std::string(key.text), key.index);
            return true;
        }
        bool end_struct() override { return true; }
        // Alternatives are checked the same way as fields, so both share one index space.
        bool begin_variant(Key key) override { return field(key); }
        bool end_variant() override { return true; }
    } check;
    check.limit = fixture().key_count();
    const Bytes bytes = hex(kItemHex);
    ByteStream stream(bytes.view());
    ASSERT_TRUE(fixture().decode_into(stream, TypeName("item"), check));
    EXPECT_TRUE(check.ok);
    // "id" of item's base and "id" of the variant's base struct are one field: one index.
    std::set<std::uint32_t> indices;
    for (const auto& [text, index] : check.keys) indices.insert(index);
    // Equal sizes mean no two different keys share an index.
    EXPECT_EQ(indices.size(), check.keys.size());
    EXPECT_EQ(check.keys.size(), 6u);  // id, who, note, pick, base (the alternative), more
}

// Every way of copying and moving is covered. The originals and sources are destroyed before use,
// so each surviving ABI must rely on nothing it shared with them.
TEST(ABIPlans, ACopyKeepsWorkingAfterItsOriginalIsGone) {
    std::optional<ABI> original = ABI::from_str(kABI).value();
    const ABI copy = *original;
    std::optional<ABI> original_moved = ABI::from_str(kABI).value();
    const ABI taken = std::move(*original_moved);
    ABI assigned = ABI::from_str(R"({"version": "eosio::abi/1.0"})").value();
    assigned = *original;
    // Moved, then moved over: the source stays whole too.
    std::optional<ABI> source = ABI::from_str(kABI).value();
    ABI moved = ABI::from_str(R"({"version": "eosio::abi/1.0"})").value();
    moved = std::move(*source);
    ABI moved_again = std::move(moved);
    // Assigns a fresh copy into an object that was just moved from.
    moved = ABI(copy);
    source.reset();
    original.reset();
    // The list includes original_moved, which was moved from at the start. Each of the six must
    // decode kItemHex to the same JSON.
    for (const ABI* abi :
         std::initializer_list<const ABI*>{&copy, &assigned, &moved, &moved_again, &taken, &*original_moved}) {
        const Bytes bytes = hex(kItemHex);
        ByteStream stream(bytes.view());
        const auto value = abi->decode_variant_(stream, TypeName("item"));
        ASSERT_TRUE(value);
        EXPECT_EQ(yelv::json::to_string(*value),
                  R"({"id":5,"who":["eosio","alice"],"note":null,"pick":["base",{"id":7}],"more":9})");
    }
}

TEST(ABIPlans, ThreadsShareOneABI) {
    // An ABI never changes once built: threads decode with it at once, from its first use on.
    for (int round = 0; round < 20; ++round) {
        const ABI abi = ABI::from_str(kABI).value();
        const Bytes bytes = hex(kItemHex);
        std::vector<std::string> decoded(8);
        std::vector<std::thread> threads;
        for (std::string& out : decoded) {
            threads.emplace_back([&abi, &bytes, &out] {
                ByteStream stream(bytes.view());
                const auto value = abi.decode_variant_(stream, TypeName("item"));
                // A failure is stored as its message, so a mismatch shows the error text in the
                // comparison.
                out = value ? yelv::json::to_string(*value) : value.error().message();
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (const std::string& out : decoded) {
            EXPECT_EQ(out, R"({"id":5,"who":["eosio","alice"],"note":null,"pick":["base",{"id":7}],"more":9})");
        }
        // Concurrent use must leave the key count equal to that of the shared fixture.
        EXPECT_EQ(abi.key_count(), fixture().key_count());
    }
}

TEST(ABIPlans, TheNameIndexFindsWhatItHolds) {
    yelv::abi::NameIndex index;
    EXPECT_EQ(index.find("a"), nullptr);
    std::vector<std::string> names;
    // Names built from multiples of 7919 give 1000 distinct keys. The empty string is added as one
    // more key.
    for (int i = 0; i < 1000; ++i) names.push_back("n" + std::to_string(i * 7919));
    names.push_back("");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto [value, added] = index.try_emplace(names[i], static_cast<std::uint32_t>(i));
        EXPECT_TRUE(added);
        EXPECT_EQ(*value, i);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::uint32_t* found = index.find(names[i]);
        ASSERT_NE(found, nullptr) << names[i];
        EXPECT_EQ(*found, i);
        // try_emplace on a present key leaves the stored index unchanged and reports it was not
        // added.
        const auto [value, added] = index.try_emplace(names[i], 0);
        EXPECT_FALSE(added);
        EXPECT_EQ(*value, i);
    }
    // Near misses must not be found: numbers that are not multiples of 7919, a capital letter, and
    // a trailing space.
    for (const std::string_view absent : {"n1", "n7918", "N0", "n0 "}) EXPECT_EQ(index.find(absent), nullptr) << absent;
    // Unlike try_emplace, insert_or_assign overwrites the existing value.
    index.insert_or_assign("n0", 5);
    EXPECT_EQ(*index.find("n0"), 5u);
}

namespace {

// Records events as "target message" and spans by name, in the order they arrive.
struct EventLog : yelv::diag::Sink {
    std::vector<std::string> lines;
    void event(const yelv::diag::Event& e) override { lines.push_back(std::string(e.target) + " " + e.message); }
    void span(const yelv::diag::SpanRecord& s) override { lines.push_back(std::string(s.name)); }
};

}  // namespace

TEST(ABISink, AnySinkGetsTheDiagnosticsOfTheJsonOne) {
    const Bytes bytes = hex(kItemHex);
    EventLog json_events;
    EventLog sink_events;
    CallLog log;
    // The global diagnostic sink is switched between the two runs, so each log holds only its own
    // decode.
    yelv::diag::set_sink(&json_events, yelv::diag::Level::Trace);
    ByteStream first(bytes.view());
    const bool decoded = fixture().decode_variant_(first, TypeName("item")).has_value();
    yelv::diag::set_sink(&sink_events, yelv::diag::Level::Trace);
    ByteStream second(bytes.view());
    const bool sunk = fixture().decode_into(second, TypeName("item"), log).has_value();
    // The sink is cleared before any ASSERT can return early. Otherwise the global would keep
    // pointing at these locals after they are destroyed.
    yelv::diag::set_sink(nullptr);
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(sunk);
    // Decoding into any sink must emit the same diagnostic events and spans as the JSON path.
    EXPECT_EQ(sink_events.lines, json_events.lines);
    EXPECT_FALSE(json_events.lines.empty());
    EXPECT_EQ(log.calls.size(), 20u);
}

TEST(ABIPlans, BuiltInNamesAreFoundExactly) {
    for (std::size_t i = 0; i < yelv::kAntelopeTypeCount; ++i) {
        // The name at position i in kAntelopeTypeNames must map to the enum value i.
        EXPECT_EQ(yelv::abi::find_builtin_type(yelv::kAntelopeTypeNames[i]), static_cast<yelv::AntelopeType>(i));
    }
    // Only exact names match. Empty text, extra spaces, a changed case, the suffixes [], ? and $,
    // prefixes of longer names, longer names themselves and one-letter changes are all rejected.
    for (std::string_view other : {"", "uint", "uint8 ", " uint8", "Uint8", "uint8[]", "uint8?", "uint8$", "name2",
                                   "time_point_se", "block_timestamp", "checksum1600", "nome", "nbme", "strong"}) {
        EXPECT_FALSE(yelv::abi::find_builtin_type(other).has_value()) << other;
    }
}
