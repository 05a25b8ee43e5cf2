// std::bit_cast, and for a standard library that lacks it (emscripten 3.1's
// libc++) the same thing from the compiler's builtin, which GCC and Clang
// both have and which is constexpr like the real one.
#pragma once

#include <bit>

#ifndef __cpp_lib_bit_cast
namespace std {
template <class to, class from>
constexpr to bit_cast(const from &f) noexcept
{
    static_assert(sizeof(to) == sizeof(from));
    return __builtin_bit_cast(to, f);
}
} // namespace std
#endif
