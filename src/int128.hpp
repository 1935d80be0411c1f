#pragma once
// 128-bit integers of the chain's int128/uint128 types. GCC provides them as an
// extension; whether std::is_integral counts them depends on the compiler's
// version and mode (false in g++ 12's strict mode, true in g++ 16's), so every
// test on integer types goes through is_int_like, whose answer is fixed, and a
// path limited to 64 bits also tests the width.

#include <cstdint>
#include <limits>
#include <type_traits>

namespace yelv {

__extension__ typedef __int128 int128;
__extension__ typedef unsigned __int128 uint128;

template <class T>
inline constexpr bool is_int_like =
    std::is_integral_v<T> || std::is_same_v<T, int128> || std::is_same_v<T, uint128>;

template <class T>
inline constexpr bool is_signed_int_like = is_int_like<T> && std::numeric_limits<T>::is_signed;

// The integer types that the 64-bit conversions hold: never int128 or uint128.
template <class T>
inline constexpr bool is_int64_like = is_int_like<T> && sizeof(T) <= sizeof(std::uint64_t);

// The answers every compiler and mode must give, whatever std::is_integral says.
static_assert(is_int_like<int128> && is_int_like<uint128> && is_signed_int_like<int128> &&
              !is_signed_int_like<uint128> && !is_int64_like<int128> && !is_int64_like<uint128>);

}  // namespace yelv
