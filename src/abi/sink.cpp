/*
 * Builds decoded values from the series of sink calls: the Sink defaults for names, assets and
 * strings wrap each in an AntelopeValue and pass it to value(), and JsonSink grows a JSON tree.
 * JsonSink keeps a stack of pointers to its open containers. place() puts each new value into the
 * innermost one, or into the result when none is open. A container is placed first and then
 * pushed, so its children are written into it where it lies inside its parent.
 */
#include "abi/sink.hpp"

#include <algorithm>
#include <utility>

namespace yelv::abi {

namespace {

// An array's JSON value reserves at most this many items before they are read.
constexpr std::size_t kMaxReservedItems = 1024;

}  // namespace

bool Sink::name(Name name) { return value(AntelopeValue::make<AntelopeType::Name>(name)); }

bool Sink::asset(const Asset& asset) { return value(AntelopeValue::make<AntelopeType::Asset>(asset)); }

bool Sink::string(std::string_view text) { return value(AntelopeValue::make<AntelopeType::String>(text)); }

ABIError no_form_error(const InvalidValue& refusal) {
    return ABIError(ABIError::DecodeError{full_error_message(refusal)});
}

json::Value& JsonSink::place(json::Value&& value) {
    json::Value* placed = nullptr;
    if (open_.empty()) {
        result_ = std::move(value);
        placed = &result_;
    } else if (json::Array* items = open_.back()->as_array()) {
        // An open array, which is also a variant's pair after its alternative name, takes the
        // value at its end.
        placed = &items->emplace_back(std::move(value));
    } else {
        // Otherwise the innermost container is a struct's object, and the value goes under the key
        // that the preceding field() stored; insert_or_assign keeps a repeated key's place and
        // gives it the later value.
        placed = &open_.back()->as_object()->insert_or_assign(std::move(pending_key_), std::move(value));
    }
    last_ = placed;
    return *placed;
}

bool JsonSink::open(json::Value&& container) {
    open_.push_back(&place(std::move(container)));
    return true;
}

bool JsonSink::value(const AntelopeValue& value) {
    auto json_form = value.to_variant();
    if (!json_form) {
        // The refusal is kept for take_error(), and returning false stops the decoding at once.
        error_ = no_form_error(json_form.error());
        return false;
    }
    place(std::move(*json_form));
    return true;
}

bool JsonSink::null() {
    place(json::Value());
    return true;
}

bool JsonSink::begin_array(std::uint32_t /*claimed*/, std::size_t room) {
    json::Array items;
    // Room is already at most the bytes left, but one byte can hold an empty item, so the
    // reservation is capped as well: a room of 50000 reserves 1024.
    items.reserve(std::min(room, kMaxReservedItems));
    return open(json::Value(std::move(items)));
}

bool JsonSink::begin_struct(std::size_t fields) {
    json::Object members;
    members.reserve(fields);
    return open(json::Value(std::move(members)));
}

bool JsonSink::field(Key key) {
    pending_key_.assign(key.text);
    return true;
}

bool JsonSink::begin_variant(Key alternative) {
    json::Array pair;
    pair.reserve(2);
    pair.emplace_back(alternative.text);
    return open(json::Value(std::move(pair)));
}

bool JsonSink::end_array() {
    // The closed container becomes last(), the value just placed into its parent, before it leaves
    // the stack.
    last_ = open_.back();
    open_.pop_back();
    return true;
}

// Every container closes the same way, since each is one entry on the stack.
bool JsonSink::end_struct() { return end_array(); }
bool JsonSink::end_variant() { return end_array(); }

std::optional<ABIError> JsonSink::take_error() { return std::exchange(error_, std::nullopt); }

const json::Value& JsonSink::current() const noexcept { return open_.empty() ? result_ : *open_.back(); }

const json::Value* JsonSink::last() const noexcept { return last_; }

}  // namespace yelv::abi
