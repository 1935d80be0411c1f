/*
 * Implements how JSON objects store and look up their members, the typed accessors of Value, and
 * its debug text. An Object keeps its members in insertion order in members_. Once it grows past
 * 16 members it also keeps slots_, an open-addressing table whose entries hold a member's position
 * plus one, with 0 marking a free slot. index_of is the single lookup that find, insert_or_assign
 * and equality share, and insert_or_assign updates the table on every append. debug and
 * debug_pretty walk a Value recursively, writing numbers through write.
 */
#include "json/value.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include "error.hpp"
#include "json/writer.hpp"

namespace yelv::json {

namespace {

// Objects up to this size are searched linearly; larger ones keep an index.
constexpr std::size_t kIndexThreshold = 16;
// Returned by index_of for an absent key; no real member position can reach the largest size_t.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

std::size_t hash_key(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

}  // namespace

// ---- Object -----------------------------------------------------------------

std::size_t Object::index_of(std::string_view key) const noexcept {
    // An empty table means the object has never grown past the threshold, so a linear scan finds
    // the first member with that key.
    if (slots_.empty()) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (members_[i].key == key) return i;
        }
        return kNotFound;
    }
    // The table size is a power of two, so masking wraps the probe. The probe stops at a free
    // slot, which exists because the table is kept at most half full.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_key(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = slots_[slot];
        // Entries store position + 1 so that 0 can mark a free slot; a hit converts back to the
        // position.
        if (entry == 0) return kNotFound;
        if (members_[entry - 1].key == key) return entry - 1;
    }
}

// Indexes the member at position. If the table would be more than half full it is rebuilt instead:
// a 33rd member with 64 slots gives 33 * 2 > 64, so the rebuild doubles it to 128.
void Object::index_add(std::size_t position) {
    // Keep the table at most half full so that probes stay short and a free slot always exists.
    if ((members_.size()) * 2 > slots_.size()) {
        rebuild_index();
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_key(members_[position].key) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(position + 1);
}

void Object::rebuild_index() {
    // Starts at 64 and doubles until there are at least twice as many slots as members: 17 members
    // need 34, so 64; 40 need 80, so 128.
    std::size_t capacity = 64;
    while (capacity < members_.size() * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        std::size_t slot = hash_key(members_[i].key) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

const Value* Object::find(std::string_view key) const noexcept {
    const std::size_t i = index_of(key);
    return i == kNotFound ? nullptr : &members_[i].value;
}

Value* Object::find(std::string_view key) noexcept {
    const std::size_t i = index_of(key);
    return i == kNotFound ? nullptr : &members_[i].value;
}

Value& Object::insert_or_assign(std::string key, Value value) {
    // An existing key keeps its position and only its value is replaced, so a repeated key stays
    // where it first appeared.
    if (const std::size_t i = index_of(key); i != kNotFound) {
        members_[i].value = std::move(value);
        return members_[i].value;
    }
    members_.push_back(Member{std::move(key), std::move(value)});
    if (!slots_.empty()) {
        index_add(members_.size() - 1);
    } else if (members_.size() > kIndexThreshold) {
        rebuild_index();
    }
    return members_.back().value;
}

void Object::reserve(std::size_t n) { members_.reserve(n); }

// Member order is ignored: each member of a must be found by key in b with an equal value, and the
// equal sizes then rule out extra keys in b as long as keys are distinct.
bool operator==(const Object& a, const Object& b) noexcept {
    if (a.size() != b.size()) return false;
    for (const auto& member : a.members_) {
        const Value* other = b.find(member.key);
        if (other == nullptr || !(*other == member.value)) return false;
    }
    return true;
}

// ---- Value ------------------------------------------------------------------

Value::Value(double d) noexcept {
    // Only finite doubles are stored; for NaN or infinity data_ keeps its default-constructed
    // state.
    if (std::isfinite(d)) data_.emplace<double>(d);
}

std::optional<bool> Value::as_bool() const noexcept {
    if (const bool* b = std::get_if<bool>(&data_)) return *b;
    return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const noexcept {
    if (const auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
    return std::nullopt;
}

// An unsigned value converts only up to the int64 maximum; 2^63 and above give nullopt.
std::optional<std::int64_t> Value::as_i64() const noexcept {
    if (const auto* i = std::get_if<std::int64_t>(&data_)) return *i;
    if (const auto* u = std::get_if<std::uint64_t>(&data_)) {
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*u);
        }
    }
    return std::nullopt;
}

std::optional<double> Value::as_f64() const noexcept {
    switch (kind()) {
        // Integers above 2^53 may round when converted to double.
        case Kind::Unsigned: return static_cast<double>(std::get<std::uint64_t>(data_));
        case Kind::Signed: return static_cast<double>(std::get<std::int64_t>(data_));
        case Kind::Float: return std::get<double>(data_);
        default: return std::nullopt;
    }
}

const Value* Value::find(std::string_view key) const noexcept {
    const Object* object = as_object();
    return object == nullptr ? nullptr : object->find(key);
}

Value* Value::find(std::string_view key) noexcept {
    Object* object = as_object();
    return object == nullptr ? nullptr : object->find(key);
}

// ---- debug forms --------------------------------------------------------------

namespace {

void debug_scalar(const Value& value, std::string& out) {
    switch (value.kind()) {
        case Kind::Null: out += "Null"; break;
        case Kind::Bool: out += *value.as_bool() ? "Bool(true)" : "Bool(false)"; break;
        case Kind::Unsigned:
        case Kind::Signed:
        case Kind::Float:
            out += "Number(";
            write(value, out);
            out += ')';
            break;
        case Kind::String:
            out += "String(";
            out += debug_quote(*value.as_string());
            out += ')';
            break;
        // Containers are written by debug_into, so they add nothing here.
        case Kind::Array:
        case Kind::Object: break;
    }
}

// pretty: entries on their own lines, indented by four spaces per level.
void debug_into(const Value& value, std::string& out, bool pretty, std::size_t depth) {
    // In pretty form every entry starts a new line at depth + 1 and is followed by a comma, the
    // last one too, and the closing bracket gets its own line at depth. An empty container stays
    // on one line, as "Array []".
    auto newline = [&](std::size_t level) {
        out += '\n';
        out.append(level * 4, ' ');
    };
    if (const Array* array = value.as_array()) {
        out += "Array [";
        bool first = true;
        // In compact form the entries are joined by ", ", for example Array [Null, Bool(true)].
        for (const Value& element : *array) {
            if (pretty) {
                newline(depth + 1);
            } else if (!first) {
                out += ", ";
            }
            first = false;
            debug_into(element, out, pretty, depth + 1);
            if (pretty) out += ',';
        }
        if (pretty && !array->empty()) newline(depth);
        out += ']';
        return;
    }
    if (const Object* object = value.as_object()) {
        out += "Object {";
        bool first = true;
        for (const Member& member : *object) {
            if (pretty) {
                newline(depth + 1);
            } else if (!first) {
                out += ", ";
            }
            first = false;
            out += debug_quote(member.key);
            out += ": ";
            debug_into(member.value, out, pretty, depth + 1);
            if (pretty) out += ',';
        }
        if (pretty && !object->empty()) newline(depth);
        out += '}';
        return;
    }
    debug_scalar(value, out);
}

}  // namespace

std::string debug(const Value& value) {
    std::string out;
    debug_into(value, out, false, 0);
    return out;
}

std::string debug_pretty(const Value& value) {
    std::string out;
    debug_into(value, out, true, 0);
    return out;
}

}  // namespace yelv::json
