// The normaliser for every sample format. The 16-bit format takes the fast
// code of normalizer.cpp; the others are plain loops over the bytes.
#include <algorithm>
#include <cassert>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "level/kernels.h"
#include "level/normalizer.h"
#include "level/packed24.h"
#include "level/rounding.h"
#include "level/sample_codec.h"

#if PLENART_X86_VECTOR
#include <immintrin.h>
#endif

namespace plenart {
namespace {

using codec::LoadFloat;
using codec::LoadValue;
using codec::StoreFloat;
using codec::StoreValue;

using codec::kNativeLittle;

// Beyond these the gain's doubles would overflow (see PeakFinder).
const double kLargestSample = std::ldexp(1.0, 1000);
const double kSmallestPeak16 = std::ldexp(1.0, -960);

// Lemma N1: a 16-bit sample times a factor below the limit lies within 32
// bits.
static_assert(32768.0 * ScaleTable::kFactorLimit <= 0x1p31);
// Lemma N2: below this |k|, an integer's x k + x stays below 2^52, where its
// rounding is exact as a double and llrint cannot overflow.
constexpr double kQuickFactorLimit = 0x1p20;
static_assert(0x1p31 * (kQuickFactorLimit + 1) < 0x1p52);
// Lemma N3: a float result's margin, in units in the last place of r, that
// leaves no tail far enough from a boundary: nothing but zeros is taken.
// A float's boundaries lie where r's 29 bits below its precision read half.
constexpr double kNoFloatTaken = 0x1p28;
static_assert(kNoFloatTaken == static_cast<double>(uint64_t{1} << 28));
// Lemma N3: below this |1 + k| a float result's margin is kNoFloatTaken.
constexpr double kLeastFloatScale = 0x1p-20;

template <SampleType T>
uint32_t IntPeak(const unsigned char* p, size_t count, unsigned unused, uint32_t peak) {
    constexpr size_t n = SampleFormat{T, 8}.bytes();
    for (size_t i = 0; i < count; ++i, p += n) {
        const int64_t x = LoadValue<T>(p, unused);
        peak = std::max(peak, static_cast<uint32_t>(x < 0 ? -x : x));
    }
    return peak;
}

template <class F>
double FloatPeak(const unsigned char* p, size_t count, double peak, bool& finite) {
    using U = std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>;
    constexpr U exponent = static_cast<U>(sizeof(F) == 4 ? 0x7F800000u : 0x7FF0000000000000u);
    for (size_t i = 0; i < count; ++i, p += sizeof(F)) {
        const F f = LoadFloat<F>(p);
        // NaN and infinity found by their bits: converting a signalling NaN
        // would raise a floating-point fault.
        if ((std::bit_cast<U>(f) & exponent) == exponent) {
            finite = false;
            continue;
        }
        const double a = std::fabs(static_cast<double>(f));
        if (!(a < kLargestSample))
            finite = false;
        else if (a > peak)
            peak = a;
    }
    return peak;
}

// The same peak found as the largest magnitude's bits: for floats of one
// sign their bits order as their values do, and an integer maximum runs far
// faster than the checks above. A block with anything at or past the
// largest sample the scaling takes is looked at again by FloatPeak (lemma
// N4).
// The first `done` samples' largest magnitude bits may be given.
template <class F, class U = std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>>
double QuickFloatPeak(const unsigned char* p, size_t count, double peak, bool& finite, size_t done = 0,
                      U largest = 0) {
    constexpr U magnitude = static_cast<U>(~U{0} >> 1);
    const U limit = sizeof(F) == 4 ? U{0x7F800000u} : static_cast<U>(std::bit_cast<uint64_t>(kLargestSample));
    if constexpr (!kNativeLittle) return FloatPeak<F>(p, count, peak, finite);
    for (size_t i = done; i < count; ++i) {
        U u;
        std::memcpy(&u, p + i * sizeof(F), sizeof u);
        largest = std::max(largest, static_cast<U>(u & magnitude));
    }
    if (largest >= limit) return FloatPeak<F>(p, count, peak, finite);
    return std::max(peak, static_cast<double>(std::bit_cast<F>(largest)));
}

long double Scaled(long double x, double gainPercent) { return x * gainPercent / 100.0L + x; }

template <SampleType T>
void ScaleInts(unsigned char* p, size_t count, SampleFormat f, double gainPercent) {
    constexpr size_t n = SampleFormat{T, 8}.bytes();
    const unsigned unused = f.unusedBits();
    // Clamping before the rounding gives the same as after, and keeps the
    // rounding inside a 64-bit integer whatever the gain.
    const auto hi = static_cast<long double>(codec::PositiveLimit(f.validBits));
    const auto lo = -static_cast<long double>(codec::NegativeLimit(f.validBits));
    for (size_t i = 0; i < count; ++i, p += n) {
        const long double r = Scaled(LoadValue<T>(p, unused), gainPercent);
        StoreValue<T>(p, RoundToInt(std::clamp(r, lo, hi)), unused);
    }
}

template <class F>
void ScaleFloats(unsigned char* p, size_t count, double gainPercent) {
    for (size_t i = 0; i < count; ++i, p += sizeof(F))
        StoreFloat<F>(p, static_cast<F>(Scaled(LoadFloat<F>(p), gainPercent)));
}

// The same scalings in doubles, several times faster. A double result r lies
// within a known distance of the extended one (both within a few units in
// their last places of the exact value); where r is farther than that from
// every rounding boundary, both round to the same sample, and r's is taken.
// Elsewhere, a few samples in a million, the extended result is computed
// (lemmas N2 and N3 of docs/exactness.md).

// Runs quick(p, i) over the samples in runs of 256; it returns false for a
// sample it left alone, which slow(p) then scales. The quick loop thus holds
// no extended arithmetic and compiles to plain double code.
template <size_t kBytes, class Quick, class Slow>
void InRuns(unsigned char* p, size_t count, Quick quick, Slow slow) {
    constexpr size_t kRun = 256;
    uint16_t left[kRun];
    for (size_t start = 0; start < count; start += kRun) {
        const size_t n = std::min(kRun, count - start);
        unsigned char* run = p + start * kBytes;
        size_t leftCount = 0;
        for (size_t i = 0; i < n; ++i) {
            left[leftCount] = static_cast<uint16_t>(i);
            leftCount += quick(run + i * kBytes) ? 0 : 1;
        }
        for (size_t j = 0; j < leftCount; ++j) slow(run + left[j] * kBytes);
    }
}

template <SampleType T>
void ScaleIntsQuick(unsigned char* p, size_t count, SampleFormat f, double gainPercent, const QuickScale& q) {
    constexpr size_t n = SampleFormat{T, 8}.bytes();
    const unsigned unused = f.unusedBits();
    // Inside these no clamping can apply.
    const auto hi = static_cast<double>(codec::PositiveLimit(f.validBits) - 1);
    const auto lo = -static_cast<double>(codec::NegativeLimit(f.validBits) - 1);
    // Lemma N2: outside its factor limit no result is clear, and llrint
    // might overflow.
    if (!(q.margin < 0.5)) return ScaleInts<T>(p, count, f, gainPercent);
    assert(std::fabs(q.factor) < kQuickFactorLimit);
    const double within = 0.5 - q.margin;
    const double factor = q.factor;
    InRuns<n>(
        p, count,
        [&](unsigned char* s) {
            // Without branches: which way a sample goes is anyone's guess.
            const int32_t v = LoadValue<T>(s, unused);
            const double x = v;
            const double r = x * factor + x;
            const int64_t rounded = std::llrint(r);
            // Lemma N2: farther than the margin from a half, and no clamp.
            const bool clear = (std::fabs(r - static_cast<double>(rounded)) < within) & (r < hi) & (r > lo);
            StoreValue<T>(s, clear ? rounded : v, unused);
            return clear;
        },
        [&](unsigned char* s) { ScaleInts<T>(s, 1, f, gainPercent); });
}

void ScaleFloat32Quick(unsigned char* p, size_t count, double gainPercent, const QuickScale& q) {
    // Lemma N3: r's 29 bits below a float's precision; a float boundary
    // lies where they read exactly half.
    constexpr uint64_t kTail = (uint64_t{1} << 29) - 1, kHalf = uint64_t{1} << 28;
    assert(q.marginUlps >= 8 && q.marginUlps <= kNoFloatTaken);
    const auto ulps = static_cast<uint64_t>(q.marginUlps);
    const double factor = q.factor;
    InRuns<4>(
        p, count,
        [&](unsigned char* s) {
            const float f = LoadFloat<float>(s);
            const double x = f;
            const double r = x * factor + x;
            const uint64_t tail = std::bit_cast<uint64_t>(r) & kTail;
            const double a = std::fabs(r);
            const bool far = tail - kHalf + ulps > 2 * ulps;  // unsigned: wraps below kHalf - ulps
            // Normal float results only, where a float's last place is 2^29 of r's.
            // A zero sample's result is an exact zero, of the same sign either way.
            const bool clear = (far & (a >= 0x1p-126) & (a < 0x1p127)) | (x == 0);
            StoreFloat<float>(s, clear ? static_cast<float>(r) : f);
            return clear;
        },
        [&](unsigned char* s) { ScaleFloats<float>(s, 1, gainPercent); });
}

#if PLENART_X86_VECTOR
// ScaleTable's computed path for sixteen samples at a time; the
// conversions round to nearest and saturate, which is the clamp (lemma
// N1). Returns how many it took.
PLENART_VECTOR_WARNINGS_OFF
PLENART_TARGET_AVX512 size_t Scale16Avx512(int16_t* s, size_t count, double factor) {
    assert(std::fabs(factor) < ScaleTable::kFactorLimit);
    const __m512d f = _mm512_set1_pd(factor);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i lo = _mm512_cvtpd_epi32(_mm512_mul_pd(
            _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)))), f));
        const __m256i hi = _mm512_cvtpd_epi32(_mm512_mul_pd(
            _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)))), f));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + i),
                            _mm512_cvtsepi32_epi16(_mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1)));
    }
    return i;
}
PLENART_VECTOR_WARNINGS_ON

// The same eight samples at a time.
PLENART_TARGET_AVX2 size_t Scale16Avx2(int16_t* s, size_t count, double factor) {
    assert(std::fabs(factor) < ScaleTable::kFactorLimit);
    const __m256d f = _mm256_set1_pd(factor);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        const __m128i lo = _mm256_cvtpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(x)), f));
        const __m128i hi = _mm256_cvtpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(x, 1)), f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + i), _mm_packs_epi32(lo, hi));
    }
    return i;
}

// IntPeak for packed 24-bit samples, four at a time (lemma N4); returns how
// many it took.
PLENART_TARGET_AVX2 size_t Peak24Avx2(const unsigned char* p, size_t count, unsigned unused,
                                                  uint32_t& peak) {
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 + unused));
    __m128i largest = _mm_setzero_si128();
    size_t i = 0;
    for (; 3 * i + 16 <= 3 * count; i += 4)
        largest = _mm_max_epu32(largest, _mm_abs_epi32(_mm_sra_epi32(packed24::Load(p + 3 * i), shift)));
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), largest);
    for (uint32_t v : lanes) peak = std::max(peak, v);
    return i;
}

// The largest magnitude bits of 32-bit floats, eight at a time, as
// QuickFloatPeak takes them; returns how many it took.
PLENART_TARGET_AVX2 size_t LargestFloat32Avx2(const unsigned char* p, size_t count, uint32_t& largest) {
    const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF);
    __m256i m = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        m = _mm256_max_epu32(m, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i)), magnitude));
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), m);
    for (uint32_t v : lanes) largest = std::max(largest, v);
    return i;
}

// ScaleIntsQuick for packed 24-bit samples, four at a time, with the same
// arithmetic and the same test of clearance (lemma N2); a sample that is not clear
// keeps its bytes here and gets the extended step. Returns how many it took.
PLENART_TARGET_AVX2 size_t Scale24Avx2(unsigned char* p, size_t count, SampleFormat f,
                                                   double gainPercent, const QuickScale& q) {
    assert(q.margin < 0.5 && std::fabs(q.factor) < kQuickFactorLimit);
    const unsigned unused = f.unusedBits();
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 + unused));
    const __m128i back = _mm_cvtsi32_si128(static_cast<int>(unused));
    const __m128i low3 = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i lowDwords = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256d factor = _mm256_set1_pd(q.factor);
    const __m256d within = _mm256_set1_pd(0.5 - q.margin);
    const __m256d hi = _mm256_set1_pd(static_cast<double>(codec::PositiveLimit(f.validBits) - 1));
    const __m256d lo = _mm256_set1_pd(-static_cast<double>(codec::NegativeLimit(f.validBits) - 1));
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    size_t i = 0;
    for (; 3 * i + 16 <= 3 * count; i += 4) {
        unsigned char* at = p + 3 * i;
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m256d x = _mm256_cvtepi32_pd(_mm_sra_epi32(packed24::Load(at), shift));
        const __m256d r = _mm256_add_pd(_mm256_mul_pd(x, factor), x);
        const __m256d rounded = _mm256_round_pd(r, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d off = _mm256_and_pd(_mm256_sub_pd(r, rounded), magnitude);
        const __m256d clear = _mm256_and_pd(_mm256_cmp_pd(off, within, _CMP_LT_OQ),
                                            _mm256_and_pd(_mm256_cmp_pd(r, hi, _CMP_LT_OQ), _mm256_cmp_pd(r, lo, _CMP_GT_OQ)));
        const __m128i keep = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(clear), lowDwords));
        // Bounded first: a lane far out of range is not taken, but its
        // conversion must raise no floating-point fault.
        const __m128i scaled =
            _mm_sll_epi32(_mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(rounded, lo), hi)), back);
        packed24::Store(at, _mm_blendv_epi8(_mm_shuffle_epi8(raw, low3), scaled, keep));
        const int cleared = _mm256_movemask_pd(clear);
        if (cleared != 0xF) [[unlikely]] {
            for (int lane = 0; lane < 4; ++lane)
                if (!(cleared & (1 << lane))) ScaleInts<SampleType::Int24>(at + 3 * lane, 1, f, gainPercent);
        }
    }
    return i;
}

// ScaleFloat32Quick for four samples at a time, with the same arithmetic and
// the same test of clearance (lemma N3). Returns how many it took.
PLENART_TARGET_AVX2 size_t ScaleFloat32Avx2(unsigned char* p, size_t count, double gainPercent,
                                                        const QuickScale& q) {
    const __m256d factor = _mm256_set1_pd(q.factor);
    const __m256i tailBits = _mm256_set1_epi64x((int64_t{1} << 29) - 1);
    assert(q.marginUlps >= 8 && q.marginUlps <= kNoFloatTaken);
    const auto ulps = static_cast<int64_t>(q.marginUlps);
    // tail - half + ulps lies in [0, 2 ulps] exactly where r is too near a boundary.
    const __m256i shiftBy = _mm256_set1_epi64x(ulps - (int64_t{1} << 28));
    const __m256i twice = _mm256_set1_epi64x(2 * ulps);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d smallest = _mm256_set1_pd(0x1p-126), beyond = _mm256_set1_pd(0x1p127);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        unsigned char* at = p + 4 * i;
        const __m128 f = _mm_loadu_ps(reinterpret_cast<const float*>(at));
        const __m256d x = _mm256_cvtps_pd(f);
        const __m256d r = _mm256_add_pd(_mm256_mul_pd(x, factor), x);
        const __m256i d = _mm256_add_epi64(_mm256_and_si256(_mm256_castpd_si256(r), tailBits), shiftBy);
        const __m256i far = _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), d), _mm256_cmpgt_epi64(d, twice));
        const __m256d a = _mm256_and_pd(r, magnitude);
        const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(a, smallest, _CMP_GE_OQ), _mm256_cmp_pd(a, beyond, _CMP_LT_OQ));
        const __m256d zero = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ);
        const __m256d clear = _mm256_or_pd(_mm256_and_pd(_mm256_castsi256_pd(far), inRange), zero);
        // Bounded first: a lane out of a float's range is not taken, but its
        // conversion must raise no floating-point fault.
        const __m128 scaled = _mm256_cvtpd_ps(_mm256_min_pd(_mm256_max_pd(r, _mm256_set1_pd(-0x1p127)), beyond));
        const __m128i lanes = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(clear), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
        _mm_storeu_ps(reinterpret_cast<float*>(at), _mm_blendv_ps(f, scaled, _mm_castsi128_ps(lanes)));
        const int cleared = _mm256_movemask_pd(clear);
        if (cleared != 0xF) [[unlikely]] {
            for (int lane = 0; lane < 4; ++lane)
                if (!(cleared & (1 << lane))) ScaleFloats<float>(at + 4 * lane, 1, gainPercent);
        }
    }
    return i;
}
#endif

// At the plain level: none taken, the caller's plain loop takes them all.
size_t Scale16None(int16_t*, size_t, double) { return 0; }
size_t Peak24None(const unsigned char*, size_t, unsigned, uint32_t&) { return 0; }
size_t Float32BitsNone(const unsigned char*, size_t, uint32_t&) { return 0; }
size_t Scale24None(unsigned char*, size_t, SampleFormat, double, const QuickScale&) { return 0; }
size_t ScaleFloat32None(unsigned char*, size_t, double, const QuickScale&) { return 0; }

}  // namespace

PeakKernels PeakKernelsFor(CpuLevel level) {
#if PLENART_X86_VECTOR
    // The 16-bit search is the same at every level (16-byte vectors).
    if (level != CpuLevel::Plain) return {PeakOf, Peak24Avx2, kNativeLittle ? LargestFloat32Avx2 : Float32BitsNone};
#else
    (void)level;
#endif
    return {PeakOf, Peak24None, Float32BitsNone};
}

ScaleKernels ScaleKernelsFor(CpuLevel level) {
#if PLENART_X86_VECTOR
    const auto float32 = kNativeLittle ? ScaleFloat32Avx2 : ScaleFloat32None;
    if (level == CpuLevel::Avx512) return {Scale16Avx512, Scale24Avx2, float32};
    if (level == CpuLevel::Avx2) return {Scale16Avx2, Scale24Avx2, float32};
#else
    (void)level;
#endif
    return {Scale16None, Scale24None, ScaleFloat32None};
}

void PeakFinder::scanBytes(const unsigned char* p, size_t count) {
    samples_ += count;
    const unsigned unused = format_.unusedBits();
    // Bounded before the conversion: a compiler may convert a float file's
    // peak too, and one past 32 bits would raise a floating-point fault.
    const auto intPeak = static_cast<uint32_t>(format_.isFloat() ? 0.0 : std::min(peak_, 4294967295.0));
    switch (format_.type) {
        case SampleType::UInt8: peak_ = IntPeak<SampleType::UInt8>(p, count, unused, intPeak); break;
        case SampleType::Int16:
            if (kNativeLittle && format_.isPlain16())
                peak_ = ActiveKernels().peak.int16(reinterpret_cast<const int16_t*>(p), count, intPeak);
            else
                peak_ = IntPeak<SampleType::Int16>(p, count, unused, intPeak);
            break;
        case SampleType::Int24: {
            uint32_t peak = intPeak;
            const size_t done = ActiveKernels().peak.int24(p, count, unused, peak);
            peak_ = IntPeak<SampleType::Int24>(p + 3 * done, count - done, unused, peak);
            break;
        }
        case SampleType::Int32: peak_ = IntPeak<SampleType::Int32>(p, count, unused, intPeak); break;
        case SampleType::Float32: {
            uint32_t largest = 0;
            const size_t done = ActiveKernels().peak.float32Bits(p, count, largest);
            peak_ = QuickFloatPeak<float>(p, count, peak_, finite_, done, largest);
            break;
        }
        case SampleType::Float64: peak_ = QuickFloatPeak<double>(p, count, peak_, finite_); break;
    }
}

double PeakFinder::peak16() const {
    const auto p16 = static_cast<double>(peak_ * format_.scaleTo16());
    return p16 < kSmallestPeak16 ? 0.0 : p16;
}

QuickScale QuickScaleFor(SampleFormat format, double gainPercent) {
    // The quick paths' settings, k = gain / 100 (ScaleIntsQuick,
    // ScaleFloat32Quick and their vector forms).
    QuickScale quick;
    const double k = gainPercent / 100.0;
    quick.factor = k;
    if (std::isfinite(k) && std::fabs(k) < kQuickFactorLimit) {
        // Lemma N2: an integer result r lies within (3|k| + 1) L 2^-53 of
        // the extended one, L the largest magnitude; eight times that.
        const double largest = std::ldexp(1.0, static_cast<int>(format.validBits) - 1);
        quick.margin = 8 * (3 * std::fabs(k) + 1) * largest * 0x1p-53;
        // Lemma N3: a float result lies within 2|k| / |1 + k| + 1 units in
        // the last place of r; four times that and 8 more. Where 1 + k comes
        // near 0 that grows past kNoFloatTaken, which takes none.
        const double relative =
            std::fabs(1 + k) > kLeastFloatScale ? (2 * std::fabs(k) / std::fabs(1 + k) + 1) : kNoFloatTaken;
        quick.marginUlps = std::min(4 * relative + 8, kNoFloatTaken);
    } else {
        quick.margin = 0.5;  // no integer is clear
        quick.marginUlps = kNoFloatTaken;
    }
    return quick;
}

SampleScaler::SampleScaler(SampleFormat format, double gainPercent)
    : format_(format), gain_(gainPercent), quick_(QuickScaleFor(format, gainPercent)) {
    if (kNativeLittle && format.isPlain16()) {
        table16_ = std::make_unique<ScaleTable>(gainPercent);
    } else if (format.type == SampleType::UInt8) {
        for (unsigned b = 0; b < 256; ++b) {
            auto byte = static_cast<unsigned char>(b);
            ScaleInts<SampleType::UInt8>(&byte, 1, format, gainPercent);
            table8_[b] = byte;
        }
    }
}

SampleScaler::~SampleScaler() = default;

void SampleScaler::processBytes(unsigned char* p, size_t count) const {
    switch (format_.type) {
        case SampleType::UInt8:
            for (size_t i = 0; i < count; ++i) p[i] = table8_[p[i]];
            break;
        case SampleType::Int16:
            if (table16_)
                table16_->apply(reinterpret_cast<int16_t*>(p), count);
            else
                ScaleIntsQuick<SampleType::Int16>(p, count, format_, gain_, quick_);
            break;
        case SampleType::Int24: {
            const size_t done = quick_.margin < 0.5 ? ActiveKernels().scale.int24(p, count, format_, gain_, quick_) : 0;
            ScaleIntsQuick<SampleType::Int24>(p + 3 * done, count - done, format_, gain_, quick_);
            break;
        }
        case SampleType::Int32: ScaleIntsQuick<SampleType::Int32>(p, count, format_, gain_, quick_); break;
        case SampleType::Float32: {
            const size_t done = ActiveKernels().scale.float32(p, count, gain_, quick_);
            ScaleFloat32Quick(p + 4 * done, count - done, gain_, quick_);
            break;
        }
        case SampleType::Float64: ScaleFloats<double>(p, count, gain_); break;
    }
}

}  // namespace plenart
