#pragma once
// 128-bit integers of the chain's int128/uint128 types. GCC provides them as an
// extension; std::is_integral is false for them in strict mode, so code that
// must accept them uses is_int_like instead.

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

}  // namespace yelv
