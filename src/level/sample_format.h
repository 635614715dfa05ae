// How the samples of a file are stored, and their scale to the 16-bit range.
#pragma once

#include <cmath>
#include <cstdint>

namespace plenart {

enum class SampleType : uint8_t { UInt8, Int16, Int24, Int32, Float32, Float64 };

// One sample: little-endian, bytes() bytes, samples of all channels in one
// sequence. An integer holds its value in the top validBits bits of the
// container, the rest zero; 8-bit containers are unsigned, 128 being zero.
struct SampleFormat {
    SampleType type = SampleType::Int16;
    uint8_t validBits = 16;  // floats: the container's bits

    constexpr unsigned containerBits() const {
        switch (type) {
            case SampleType::UInt8: return 8;
            case SampleType::Int16: return 16;
            case SampleType::Int24: return 24;
            case SampleType::Int32: return 32;
            case SampleType::Float32: return 32;
            case SampleType::Float64: return 64;
        }
        return 0;
    }
    constexpr unsigned bytes() const { return containerBits() / 8; }
    constexpr bool isFloat() const {
        return type == SampleType::Float32 || type == SampleType::Float64;
    }
    // The format whose arithmetic is the 16-bit program's own.
    constexpr bool isPlain16() const { return type == SampleType::Int16 && validBits == 16; }
    constexpr unsigned unusedBits() const { return isFloat() ? 0 : containerBits() - validBits; }
    // s: a sample times this is on the 16-bit range; 2^(16 - validBits) for
    // integers, 32768 for floats. Exact.
    long double scaleTo16() const {
        return isFloat() ? 32768.0L : std::ldexp(1.0L, 16 - static_cast<int>(validBits));
    }
    friend constexpr bool operator==(SampleFormat, SampleFormat) = default;
};

constexpr SampleFormat kPlain16{};

}  // namespace plenart
