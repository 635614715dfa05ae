// Little-endian sample bytes to values and back, whatever the host's order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "level/sample_format.h"

namespace plenart::codec {

// On a little-endian host the bytes are the value: one load or store, which
// a compiler does not always make of the loops below.
constexpr bool kNativeLittle = std::endian::native == std::endian::little;

// The signed value of an integer container (8-bit: less 128).
template <SampleType T>
inline int32_t LoadInt(const unsigned char* p) {
    if constexpr (T == SampleType::UInt8) {
        return static_cast<int32_t>(p[0]) - 128;
    } else if constexpr (T == SampleType::Int16) {
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    } else if constexpr (T == SampleType::Int24) {
        const uint32_t u = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                           static_cast<uint32_t>(p[2]) << 24;
        return static_cast<int32_t>(u) >> 8;
    } else {
        static_assert(T == SampleType::Int32);
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
}

template <SampleType T>
inline void StoreInt(unsigned char* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    if constexpr (T == SampleType::UInt8) {
        p[0] = static_cast<unsigned char>(u + 128);
    } else if constexpr (kNativeLittle) {
        std::memcpy(p, &u, SampleFormat{T, 8}.bytes());
    } else {
        constexpr unsigned n = SampleFormat{T, 8}.bytes();
        for (unsigned i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
    }
}

// The sample's value: the container shifted right by its unused bits.
template <SampleType T>
inline int32_t LoadValue(const unsigned char* p, unsigned unused) {
    return LoadInt<T>(p) >> unused;
}

// A value of the sample's range back into its container, unused bits zero.
template <SampleType T>
inline void StoreValue(unsigned char* p, int64_t v, unsigned unused) {
    StoreInt<T>(p, static_cast<int32_t>(static_cast<uint32_t>(v) << unused));
}

template <class F>
inline F LoadFloat(const unsigned char* p) {
    using U = std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>;
    if constexpr (kNativeLittle) {
        F f;
        std::memcpy(&f, p, sizeof f);
        return f;
    }
    U u = 0;
    for (size_t i = 0; i < sizeof(F); ++i) u |= static_cast<U>(p[i]) << (8 * i);
    return std::bit_cast<F>(u);
}

template <class F>
inline void StoreFloat(unsigned char* p, F f) {
    if constexpr (kNativeLittle) {
        std::memcpy(p, &f, sizeof f);
        return;
    }
    const auto u = std::bit_cast<std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>>(f);
    for (size_t i = 0; i < sizeof(F); ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

// Limits of a value with this many bits: the largest positive value, and the
// magnitude of the smallest.
inline int64_t PositiveLimit(unsigned bits) { return (int64_t{1} << (bits - 1)) - 1; }
inline int64_t NegativeLimit(unsigned bits) { return int64_t{1} << (bits - 1); }

}  // namespace plenart::codec
