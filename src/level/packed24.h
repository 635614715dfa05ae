// Four packed 24-bit samples to and from the lanes of a vector, for the
// vector loops of both the normaliser and the compressor.
#pragma once

#include "level/cpu_level.h"

#if PLENART_X86_VECTOR
#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace plenart::packed24 {

// Four containers from the 16 bytes at p (the last four unused), each in
// the top three bytes of a 32-bit lane.
PLENART_TARGET_AVX2 inline __m128i Load(const unsigned char* p) {
    const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spread);
}

// The low three bytes of each lane of v, as 12 bytes at p and not one byte
// beyond.
PLENART_TARGET_AVX2 inline void Store(unsigned char* p, __m128i v) {
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i packed = _mm_shuffle_epi8(v, pack);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    const auto last = static_cast<uint32_t>(_mm_extract_epi32(packed, 2));
    std::memcpy(p + 8, &last, 4);
}

}  // namespace plenart::packed24
#endif
