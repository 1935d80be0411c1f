#include "sink.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bytestream.hpp"
#include "int128.hpp"
#include "util.hpp"

namespace yelv::py {

namespace {

// A new str of ASCII text (names, assets, symbols): no decoding needed.
Ref ascii_str(std::string_view text) {
    Ref str = Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127));
    if (str) std::memcpy(PyUnicode_DATA(str.get()), text.data(), text.size());
    return str;
}

Ref utf8_str(std::string_view text) {
    return Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

#ifndef Py_GIL_DISABLED

// The str of recently decoded names and assets, by value. Decoded data
// repeats them (accounts, token amounts) and a str is immutable, so one object
// serves every occurrence: fewer objects made, less memory held. Process-wide,
// under the interpreter lock: get() runs no Python code and never lets the
// lock go (making or releasing a str runs none, and a str is not tracked by
// the garbage collector), so no thread sees an entry half replaced or takes a
// str that another thread is releasing. Each entry holds its str until
// replaced, and what is held when the process ends is left to it.
template <class Key>
class TextCache {
public:
    // The cached str of the key, or make() stored in its place. A failed
    // make() leaves the entry as it was.
    template <class Make>
    Ref get(const Key& key, std::uint64_t hash, Make&& make) {
        Entry& entry = entries_[(hash * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        if (entry.text != nullptr && entry.key == key) return Ref::borrow(entry.text);
        Ref made = std::forward<Make>(make)();
        if (!made) return made;
        PyObject* old = std::exchange(entry.text, Ref::borrow(made.get()).release());
        entry.key = key;
        Py_XDECREF(old);  // a str: its release runs no Python code
        return made;
    }

private:
    static constexpr int kBits = 9;
    struct Entry {
        Key key{};
        PyObject* text = nullptr;
    };
    std::array<Entry, std::size_t{1} << kBits> entries_{};
};

struct AssetKey {
    std::int64_t amount = 0;
    std::uint64_t symbol = 0;
    bool operator==(const AssetKey&) const noexcept = default;
};

Ref name_str(const Name& name) {
    static TextCache<std::uint64_t> cache;
    return cache.get(name.value(), name.value(), [&] { return ascii_str(name.text().view()); });
}

Ref asset_str(const Asset& asset) {
    static TextCache<AssetKey> cache;
    const AssetKey key{asset.amount, asset.symbol.value()};
    return cache.get(key, static_cast<std::uint64_t>(key.amount) ^ (key.symbol * 31),
                     [&] { return utf8_str(asset.to_string()); });
}

#else

// Without the interpreter lock no cache is shared: threads would replace an
// entry while another takes its str, and one str's reference count would be
// written from every core. Each value gets a str of its own.
Ref name_str(const Name& name) { return ascii_str(name.text().view()); }
Ref asset_str(const Asset& asset) { return utf8_str(asset.to_string()); }

#endif

// The texts of one large decoding, shared: data of many records repeats its
// short texts (memos, labels), and one str serves every occurrence. Only
// short ASCII texts are kept (their str holds the bytes as they are, so a hit
// is one comparison); the table holds a reference to each until the decoding ends.
class SharedTexts {
public:
    static constexpr std::size_t kMaxText = 64;

    SharedTexts() = default;
    SharedTexts(const SharedTexts&) = delete;
    SharedTexts& operator=(const SharedTexts&) = delete;
    ~SharedTexts() {
        for (const Slot& slot : slots_) Py_XDECREF(slot.text);
    }

    // The shared str of the text, or nothing for a text it does not keep.
    std::optional<Ref> get(std::string_view text) {
        if (text.size() > kMaxText) return std::nullopt;
        const auto hash = ascii_hash(text);
        if (!hash) return std::nullopt;
        if (slots_.empty()) slots_.resize(kFirstSize);
        std::size_t mask = slots_.size() - 1;
        std::size_t i = *hash & mask;
        for (std::size_t probes = 0; slots_[i].text != nullptr; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.hash == *hash && static_cast<std::size_t>(PyUnicode_GET_LENGTH(slot.text)) == text.size() &&
                std::memcmp(PyUnicode_DATA(slot.text), text.data(), text.size()) == 0) {
                return Ref::borrow(slot.text);
            }
            // Texts made to collide (the hash has no secret) are not kept, so
            // hostile data costs no more than plain data.
            if (++probes == kMaxProbes) return std::nullopt;
        }
        Ref made = ascii_str(text);
        if (!made) return made;
        if (2 * (used_ + 1) > slots_.size()) {
            grow();
            mask = slots_.size() - 1;
            i = *hash & mask;
            while (slots_[i].text != nullptr) i = (i + 1) & mask;
        }
        slots_[i] = Slot{*hash, Ref::borrow(made.get()).release()};
        ++used_;
        return made;
    }

private:
    static constexpr std::size_t kFirstSize = 256;
    static constexpr std::size_t kMaxProbes = 16;

    // A hash of an ASCII text, eight bytes at a time; nothing for other text.
    static std::optional<std::uint64_t> ascii_hash(std::string_view text) noexcept {
        std::uint64_t hash = text.size();
        std::uint64_t high_bits = 0;
        std::size_t i = 0;
        const auto mix = [&](std::uint64_t word) {
            high_bits |= word;
            hash = std::rotl((hash ^ word) * 0x9E3779B97F4A7C15ull, 27);
        };
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            mix(word);
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        if (i < text.size()) mix(load_le_tail(bytes + i, text.size() - i, text.size()));
        if ((high_bits & 0x8080808080808080ull) != 0) return std::nullopt;
        // Every bit of the hash depends on every bit of the text (the table uses the low bits).
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdull;
        hash ^= hash >> 33;
        return hash;
    }
    struct Slot {
        std::uint64_t hash = 0;
        PyObject* text = nullptr;
    };

    void grow() {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.text == nullptr) continue;
            std::size_t i = slot.hash & mask;
            while (slots_[i].text != nullptr) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// Decodings of at least this many bytes share their short texts; smaller
// ones would spend more on the table than they save.
constexpr std::size_t kSharedTextsFrom = 4096;

class PySink final : public abi::Sink {
public:
    PySink(const KeyCache& keys, bool share_texts) noexcept : keys_(keys), share_texts_(share_texts) {}

    bool value(const AntelopeValue& value) override { return place_made(python_value(value)); }
    bool name(Name name) override { return place_made(name_str(name)); }
    bool asset(const Asset& asset) override { return place_made(asset_str(asset)); }
    bool string(std::string_view text) override { return place_made(text_str(text)); }
    bool null() override { return place(Ref::borrow(Py_None)); }

    // A list that the bytes left can back is made at its size and filled;
    // others grow as their items arrive.
    bool begin_array(std::uint32_t claimed, std::size_t room) override {
        if (room != claimed || claimed == 0) {
            Ref list = Ref::steal(PyList_New(0));
            if (!list) return false;
            open_.push_back(Frame{std::move(list), Container::List});
            return true;
        }
        return open_list(static_cast<Py_ssize_t>(claimed), nullptr);
    }
    bool end_array() override { return close(); }

    bool begin_struct(std::size_t) override {
        Ref dict = Ref::steal(PyDict_New());
        if (!dict) return false;
        open_.push_back(Frame{std::move(dict), Container::Dict});
        return true;
    }
    bool field(abi::Key key) override {
        open_.back().key = keys_.get(key);
        return open_.back().key != nullptr;
    }
    bool end_struct() override { return close(); }

    // The pair [alternative, value]; the alternative is in place at once.
    bool begin_variant(abi::Key alternative) override {
        PyObject* name = keys_.get(alternative);
        if (name == nullptr) return false;
        return open_list(2, name);
    }
    bool end_variant() override { return close(); }

    std::optional<abi::ABIError> take_error() override { return std::exchange(error_, std::nullopt); }

    [[nodiscard]] Ref take() noexcept { return std::move(result_); }

private:
    enum class Container : std::uint8_t { List, Dict };
    struct Frame {
        Ref object;
        Container container;
        PyObject* key = nullptr;  // a dict's next key, borrowed from the cache
        // A list made at its size: its items are set in place, and the
        // garbage collector tracks it once it is filled. Other lists grow.
        bool presized = false;
        Py_ssize_t filled = 0;  // the items set so far
    };

    // Into the innermost open container, or as the result.
    bool place(Ref value) {
        if (open_.empty()) {
            result_ = std::move(value);
            return true;
        }
        Frame& frame = open_.back();
        PyObject* container = frame.object.get();
        if (frame.container == Container::Dict) return PyDict_SetItem(container, frame.key, value.get()) == 0;
        if (frame.presized) {
            PyList_SET_ITEM(container, frame.filled++, value.release());
            return true;
        }
        return PyList_Append(container, value.get()) == 0;
    }

    // A value made just now (nothing when making it failed).
    bool place_made(Ref value) { return value && place(std::move(value)); }

    // The str of a decoded text: shared within a large decoding where it can be.
    Ref text_str(std::string_view text) {
        if (share_texts_) {
            if (auto shared = texts_.get(text)) return std::move(*shared);
        }
        return utf8_str(text);
    }

    // A list made at its size, with `first` (if any) as its first item. Until
    // it is filled it has empty slots, so the garbage collector does not track
    // it (nothing can reach it through the collector meanwhile).
    bool open_list(Py_ssize_t size, PyObject* first) {
        Ref list = Ref::steal(PyList_New(size));
        if (!list) return false;
        PyObject_GC_UnTrack(list.get());
        Py_ssize_t filled = 0;
        if (first != nullptr) PyList_SET_ITEM(list.get(), filled++, Ref::borrow(first).release());
        open_.push_back(Frame{std::move(list), Container::List, nullptr, true, filled});
        return true;
    }

    bool close() {
        Frame& frame = open_.back();
        if (frame.presized) PyObject_GC_Track(frame.object.get());
        Ref finished = std::move(frame.object);
        open_.pop_back();
        return place(std::move(finished));
    }

    // The object the converter makes of the value's JSON form.
    Ref python_value(const AntelopeValue& value) {
        return std::visit(
            [&]<class P>(const P& payload) -> Ref {
                if constexpr (std::is_same_v<P, bool>) {
                    return Ref::borrow(payload ? Py_True : Py_False);
                } else if constexpr (is_int64_like<P>) {
                    if constexpr (is_signed_int_like<P>) {
                        return Ref::steal(PyLong_FromLongLong(payload));
                    } else {
                        return Ref::steal(PyLong_FromUnsignedLongLong(payload));
                    }
                } else if constexpr (std::is_same_v<P, VarInt32>) {
                    return Ref::steal(PyLong_FromLong(payload.value));
                } else if constexpr (std::is_same_v<P, VarUint32>) {
                    return Ref::steal(PyLong_FromUnsignedLong(payload.value()));
                } else if constexpr (std::is_same_v<P, double> || std::is_same_v<P, float>) {
                    // Widened exactly; NaN and the infinities take the library's texts.
                    if (std::isfinite(payload)) return Ref::steal(PyFloat_FromDouble(static_cast<double>(payload)));
                    return through_json(value);
                } else if constexpr (std::is_same_v<P, std::string>) {
                    return text_str(payload);
                } else if constexpr (std::is_same_v<P, Name>) {
                    return name_str(payload);
                } else if constexpr (std::is_same_v<P, Asset>) {
                    return asset_str(payload);
                } else if constexpr (std::is_same_v<P, Symbol> || std::is_same_v<P, SymbolCode>) {
                    return utf8_str(payload.to_string());
                } else {
                    return through_json(value);
                }
            },
            value.variant());
    }

    // The rarer values through their JSON form, exactly as the library writes them.
    Ref through_json(const AntelopeValue& value) {
        auto json = value.to_variant();
        if (!json) {
            error_ = abi::no_form_error(json.error());
            return {};
        }
        return from_json(*json);
    }

    const KeyCache& keys_;
    const bool share_texts_;
    SharedTexts texts_;
    std::vector<Frame> open_;  // innermost last
    Ref result_;
    std::optional<abi::ABIError> error_;
};

}  // namespace

std::expected<Ref, Raised> decode_to_python(const abi::ABI& abi, const KeyCache& keys,
                                            std::span<const std::uint8_t> data, std::string_view type) {
    PySink sink(keys, data.size() >= kSharedTextsFrom);
    ByteStream stream(data);
    auto done = abi.decode_into(stream, type, sink);
    if (done) return sink.take();
    if (const auto* error = std::get_if<abi::ABIError>(&done.error())) {
        raise_error(*error);
        return std::unexpected(Raised{});
    }
    // A Python object could not be made. Decoding to JSON first would report
    // a decoding error found further on before it: the old way tells which.
    PyErr_Clear();
    ByteStream again(data);
    auto value = abi.decode_variant_(again, type);
    if (!value) {
        raise_error(value.error());
        return std::unexpected(Raised{});
    }
    Ref object = from_json(*value);
    if (!object) return std::unexpected(Raised{});
    return object;
}

}  // namespace yelv::py
