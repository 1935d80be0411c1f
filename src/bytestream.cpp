/*
 * Converts bytes to and from hexadecimal text, writes unsigned LEB128 into Bytes, reads from a
 * ByteStream, and formats the errors of both. Hex decoding checks the length first, then decodes
 * digit pairs into a buffer sized beforehand, and undoes an append on failure. The ByteStream
 * reads here are the out-of-line paths that the header's inline reads fall back to when tracing is
 * on or a check fails. They emit a trace event under kTarget and advance the position only on
 * success.
 */
#include "bytestream.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "diag.hpp"

namespace yelv {

namespace {
constexpr std::string_view kTarget = "yelv::bytestream";
constexpr char kHexDigits[] = "0123456789abcdef";

// The value of one hex digit of either case, or -1 for any other character; for example 'B' gives
// 11.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes an even-length text into out[0 .. text.size()/2).
std::expected<void, HexError> decode_pairs(std::string_view text, std::uint8_t* out) {
    // Callers check for even length first, so text[i + 1] is always in range. Each pair becomes
    // one byte, high digit first: "1f" gives 1 << 4 | 15 = 31. An error's index is the offset of
    // the bad character in text, and bytes written before it stay in out.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_value(text[i]);
        if (high < 0) return std::unexpected(HexError::InvalidHexCharacter{text[i], i});
        const int low = hex_value(text[i + 1]);
        if (low < 0) return std::unexpected(HexError::InvalidHexCharacter{text[i + 1], i + 1});
        out[i / 2] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return {};
}
}  // namespace

std::string HexError::message() const {
    return std::visit(Overloaded{
                          [](const InvalidHexCharacter& e) {
                              return fmt::format("Invalid character {} at position {}",
                                                 debug_char(static_cast<unsigned char>(e.c)), e.index);
                          },
                          [](const OddLength&) { return std::string("Odd number of digits"); },
                          [](const InvalidStringLength&) { return std::string("Invalid string length"); },
                      },
                      kind_);
}

std::string HexError::debug() const {
    return std::visit(Overloaded{
                          [](const InvalidHexCharacter& e) {
                              return debug_record("InvalidHexCharacter",
                                                  {{"c", debug_char(static_cast<unsigned char>(e.c))},
                                                   {"index", std::to_string(e.index)}});
                          },
                          [](const OddLength&) { return std::string("OddLength"); },
                          [](const InvalidStringLength&) { return std::string("InvalidStringLength"); },
                      },
                      kind_);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The high nibble picks the first digit and the low nibble the second: 171 (0xab) gives
        // "ab".
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 0x0f];
    }
    return out;
}

std::expected<void, HexError> decode_hex_into(std::string_view text, std::vector<std::uint8_t>& out) {
    // Odd length is rejected before out is touched.
    if (text.size() % 2 != 0) return std::unexpected(HexError::OddLength{});
    const std::size_t start = out.size();
    // The new bytes are decoded in place after the existing ones; on failure out is cut back to
    // start, so it holds only what it held before.
    out.resize(start + text.size() / 2);
    auto decoded = decode_pairs(text, out.data() + start);
    if (!decoded) out.resize(start);
    return decoded;
}

std::expected<void, HexError> decode_hex_exact(std::string_view text, std::span<std::uint8_t> out) {
    if (text.size() % 2 != 0) return std::unexpected(HexError::OddLength{});
    // A text of even length but another byte count, such as four digits for a three-byte span, is
    // InvalidStringLength, and out is left untouched.
    if (text.size() / 2 != out.size()) return std::unexpected(HexError::InvalidStringLength{});
    return decode_pairs(text, out.data());
}

void Bytes::write_var_u32(std::uint32_t value) {
    // Seven bits go in each byte, low group first, and the high bit marks that more bytes follow:
    // 300 writes 0xac (44 | 0x80) and then 0x02.
    while (value >= 0x80) {
        data_.push_back(static_cast<std::uint8_t>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    data_.push_back(static_cast<std::uint8_t>(value));
}

std::expected<Bytes, HexError> Bytes::from_hex(std::string_view text) {
    Bytes bytes;
    // Decoding appends to an empty vector, so on failure there is nothing to discard and only the
    // error is passed on.
    if (auto decoded = decode_hex_into(text, bytes.data_); !decoded) return std::unexpected(decoded.error());
    return bytes;
}

std::string Bytes::debug() const {
    return fmt::format("Bytes([{}])", fmt::join(data_, ", "));
}

std::string StreamError::message() const {
    return std::visit(Overloaded{
                          [](const Ended& e) {
                              return fmt::format("stream ended, tried to read {} byte(s) but only {} available",
                                                 e.wanted, e.available);
                          },
                          [](const InvalidHexChar&) { return std::string("invalid hex character"); },
                          [](const OddLength&) { return std::string("odd number of chars in hex representation"); },
                          [](const InvalidVarInt&) { return std::string("varint too long to fit in u32"); },
                      },
                      kind_);
}

const Error* StreamError::source() const noexcept {
    // Only InvalidHexChar carries a nested error; every other kind has no source.
    if (const auto* e = std::get_if<InvalidHexChar>(&kind_)) return &e->source;
    return nullptr;
}

std::string StreamError::debug() const {
    return std::visit(Overloaded{
                          [](const Ended& e) {
                              return debug_record("Ended", {{"wanted", std::to_string(e.wanted)},
                                                            {"available", std::to_string(e.available)}});
                          },
                          [](const InvalidHexChar& e) {
                              return debug_record("InvalidHexChar", {{"source", e.source.debug()}});
                          },
                          [](const OddLength&) { return std::string("OddLength"); },
                          [](const InvalidVarInt&) { return std::string("InvalidVarInt"); },
                      },
                      kind_);
}

std::expected<std::span<const std::uint8_t>, StreamError> ByteStream::take(std::size_t n, bool secret) {
    // The check comes before anything is read or logged, so a short stream reports how many bytes
    // were wanted and how many remain, and pos_ stays put.
    if (remaining() < n) return std::unexpected(StreamError::Ended{n, remaining()});
    const auto bytes = data_.subspan(pos_, n);
    diag::event(diag::Level::Trace, kTarget, [&] {
        // Secret bytes appear as diag::kHidden in the event; all others are shown as lowercase
        // hex.
        return fmt::format("read {} bytes - hex: {}", n, secret ? std::string(diag::kHidden) : to_hex(bytes));
    });
    pos_ += n;
    return bytes;
}

std::expected<std::span<const std::uint8_t>, StreamError> ByteStream::read_secret_bytes(std::size_t n) {
    return take(n, true);
}

std::expected<std::uint8_t, StreamError> ByteStream::read_byte_traced() {
    // Reached when the inline read_byte is at the end or tracing is on; at the end the result is
    // Ended with 1 wanted and 0 available.
    if (at_end()) return std::unexpected(StreamError::Ended{1, 0});
    const std::uint8_t byte = data_[pos_];
    diag::event(diag::Level::Trace, kTarget, [&] { return fmt::format("read 1 byte - hex: {:02x}", byte); });
    ++pos_;
    return byte;
}

std::expected<std::uint32_t, StreamError> ByteStream::read_var_u32_long() {
    std::uint32_t value = 0;
    // Reached when the first byte has its high bit set, the stream is empty, or tracing is on.
    // Four bytes fill bits 0 to 27: 0xac 0x02 gives 44 and then 2 << 7, so 300, returned at the
    // byte whose high bit is clear.
    for (int shift = 0; shift < 28; shift += 7) {
        auto byte = read_byte();
        if (!byte) return std::unexpected(byte.error());
        value |= static_cast<std::uint32_t>(*byte & 0x7f) << shift;
        if ((*byte & 0x80) == 0) return value;
    }
    auto last = read_byte();
    if (!last) return std::unexpected(last.error());
    // A fifth byte that still has its high bit set would need a sixth, so the number is
    // InvalidVarInt.
    if ((*last & 0x80) != 0) return std::unexpected(StreamError::InvalidVarInt{});
    // Only the low 4 bits of the fifth byte fit in 32 bits; the rest is dropped.
    return value | (static_cast<std::uint32_t>(*last) << 28);
}

}  // namespace yelv
