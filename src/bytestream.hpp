#pragma once
// Bytes: the owned, growable target of all packing. ByteStream: a forward-only
// reader over bytes it does not own. Hexadecimal text of byte sequences.

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "diag.hpp"
#include "error.hpp"
#include "parse.hpp"

namespace yelv {

// Error of the hexadecimal decoder.
class HexError final : public Error {
public:
    struct InvalidHexCharacter {
        char c;
        std::size_t index;
    };
    struct OddLength {};
    struct InvalidStringLength {};
    YELV_ERROR_KINDS(HexError, InvalidHexCharacter, OddLength, InvalidStringLength)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

// Lowercase hexadecimal text, two digits per byte.
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);
// Appends the decoded bytes of hexadecimal text (either case) to out.
[[nodiscard]] std::expected<void, HexError> decode_hex_into(std::string_view text, std::vector<std::uint8_t>& out);
// Decodes exactly out.size() bytes: a text of another length is InvalidStringLength.
[[nodiscard]] std::expected<void, HexError> decode_hex_exact(std::string_view text, std::span<std::uint8_t> out);

// The little-endian unsigned integer in the first sizeof(T) bytes.
template <std::unsigned_integral T>
[[nodiscard]] inline T load_le(const std::uint8_t* bytes) noexcept {
    T value{};
    std::memcpy(&value, bytes, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
    return value;
}

// The last count (0 to 7) bytes of a text of size bytes, which end at tail +
// count, as the low bytes of a little-endian word, without copying them: a
// text of 8 bytes or more has a whole word before its end, and a shorter tail
// is read by two overlapping loads (or three single bytes).
[[nodiscard]] inline std::uint64_t load_le_tail(const std::uint8_t* tail, std::size_t count, std::size_t size) noexcept {
    if (count == 0) return 0;
    if (size >= 8) return load_le<std::uint64_t>(tail + count - 8) >> (64 - 8 * count);
    if (count >= 4) {
        return load_le<std::uint32_t>(tail) |
               (std::uint64_t{load_le<std::uint32_t>(tail + count - 4)} << (8 * (count - 4)));
    }
    return std::uint64_t{tail[0]} | (std::uint64_t{tail[count / 2]} << (8 * (count / 2))) |
           (std::uint64_t{tail[count - 1]} << (8 * (count - 1)));
}

class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::span<const std::uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}
    explicit Bytes(std::vector<std::uint8_t> bytes) noexcept : data_(std::move(bytes)) {}

    void append(std::span<const std::uint8_t> bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }
    void push_back(std::uint8_t byte) { data_.push_back(byte); }
    void reserve(std::size_t n) { data_.reserve(n); }
    // Appends the value as unsigned LEB128, 1 to 5 bytes.
    void write_var_u32(std::uint32_t value);

    [[nodiscard]] std::span<const std::uint8_t> view() const noexcept { return data_; }
    [[nodiscard]] const std::uint8_t* data() const noexcept { return data_.data(); }
    [[nodiscard]] std::size_t size() const noexcept { return data_.size(); }
    [[nodiscard]] bool empty() const noexcept { return data_.empty(); }
    [[nodiscard]] const std::vector<std::uint8_t>& vec() const noexcept { return data_; }
    [[nodiscard]] std::vector<std::uint8_t>& vec() noexcept { return data_; }

    [[nodiscard]] std::string to_hex() const { return yelv::to_hex(data_); }
    [[nodiscard]] static std::expected<Bytes, HexError> from_hex(std::string_view text);
    // "Bytes([1, 255])"
    [[nodiscard]] std::string debug() const;

    bool operator==(const Bytes&) const = default;

private:
    std::vector<std::uint8_t> data_;
};

// Appends the Width low bytes of value, least significant first.
template <std::size_t Width, class U>
void append_le(Bytes& out, U value) {
    std::array<std::uint8_t, Width> bytes;
    for (std::size_t i = 0; i < Width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    out.append(bytes);
}

class StreamError final : public Error {
public:
    struct Ended {
        std::size_t wanted;
        std::size_t available;
    };
    struct InvalidHexChar {
        ParseIntError source;
    };
    struct OddLength {};
    struct InvalidVarInt {};
    YELV_ERROR_KINDS(StreamError, Ended, InvalidHexChar, OddLength, InvalidVarInt)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] const Error* source() const noexcept override;
    [[nodiscard]] std::string debug() const override;
};

class ByteStream {
public:
    explicit ByteStream(std::span<const std::uint8_t> data) noexcept : data_(data) {}

    // The next n bytes as a view into the data; the position stays on failure.
    [[nodiscard]] std::expected<std::span<const std::uint8_t>, StreamError> read_bytes(std::size_t n) {
        if (n <= remaining() && untraced()) {
            const auto bytes = data_.subspan(pos_, n);
            pos_ += n;
            return bytes;
        }
        return take(n, false);
    }
    // As read_bytes, for bytes that are a secret: the trace event hides them.
    [[nodiscard]] std::expected<std::span<const std::uint8_t>, StreamError> read_secret_bytes(std::size_t n);
    [[nodiscard]] std::expected<std::uint8_t, StreamError> read_byte() {
        if (!at_end() && untraced()) return data_[pos_++];
        return read_byte_traced();
    }
    // The next Width bytes as a little-endian unsigned integer of type U.
    template <std::size_t Width, class U>
    [[nodiscard]] std::expected<U, StreamError> read_le() {
        auto bytes = read_bytes(Width);
        if (!bytes) return std::unexpected(bytes.error());
        if constexpr (Width == 1 || Width == 2 || Width == 4 || Width == 8) {
            using Word = std::conditional_t<Width == 1, std::uint8_t,
                                            std::conditional_t<Width == 2, std::uint16_t,
                                                               std::conditional_t<Width == 4, std::uint32_t, std::uint64_t>>>;
            return static_cast<U>(load_le<Word>(bytes->data()));
        } else {
            U value = 0;
            for (std::size_t i = Width; i-- > 0;) value = static_cast<U>((value << 8) | (*bytes)[i]);
            return value;
        }
    }
    // Unsigned LEB128 of at most 5 bytes.
    [[nodiscard]] std::expected<std::uint32_t, StreamError> read_var_u32() {
        if (!at_end() && data_[pos_] < 0x80 && untraced()) return data_[pos_++];
        return read_var_u32_long();
    }

    [[nodiscard]] std::size_t position() const noexcept { return pos_; }
    [[nodiscard]] std::size_t remaining() const noexcept { return data_.size() - pos_; }
    [[nodiscard]] bool at_end() const noexcept { return pos_ == data_.size(); }

private:
    // Reads are taken inline while no trace event would record them; the
    // out-of-line forms record them and make the errors.
    [[nodiscard]] static bool untraced() noexcept { return !diag::enabled(diag::Level::Trace); }
    std::expected<std::span<const std::uint8_t>, StreamError> take(std::size_t n, bool secret);
    std::expected<std::uint8_t, StreamError> read_byte_traced();
    std::expected<std::uint32_t, StreamError> read_var_u32_long();

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace yelv
