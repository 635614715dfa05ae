// The compressor's block loop in vectors, at the AVX-512 level eight samples
// at a time and at the AVX2 level four, for 16-bit, packed 24-bit and 32-bit
// integers and 32-bit floats. It gives the very samples, gains and block
// sums of the plain loops, to the last bit; wherever its shortcuts cannot
// prove that, it takes the plain step. The proofs are lemmas C1 to C7 of
// docs/exactness.md; the loop itself is compressor_wide_loop.inc, built once
// per level from the primitives below, whose contract
// compressor_wide_primitives.h states.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "level/compressor.h"
#include "level/compressor_ride.h"
#include "level/compressor_wide_primitives.h"
#include "level/cpu_level.h"
#include "level/kernels.h"
#include "level/packed24.h"

#if PLENART_X86_VECTOR
#include <immintrin.h>
#endif

namespace plenart {

#if PLENART_X86_VECTOR

PLENART_VECTOR_WARNINGS_OFF

namespace {

// Halves to even: the rounding mode is to nearest throughout the program.
inline double RoundEven(double x) { return std::nearbyint(x); }

// Lemma C1: a double product further than this from a half rounds as the
// extended one.
constexpr double kRideHalf = 0.5 - 0x1p-20;
// Lemma C2: added to a double below 2^51 in magnitude, rounds it to an
// integer (to nearest, halves to even), which the low bits then hold in
// two's complement.
constexpr double kRound = 0x1.8p52;
// Lemma C4: the sum's units k stay in [2^52, kTop] within a binade; a ratio
// of q/u units from kBig on takes the extended division; a ratio further
// than kHalfWindow from a half of a unit (kOddWindow on passing a binade at
// an odd k) rounds as the extended step.
constexpr double kTop = 0x1p53 - 2;
constexpr int64_t kBinadeEnd = int64_t{1} << 53;
constexpr double kBig = 0x1p51;
constexpr double kHalfWindow = 0.5 - 0x1p-10;
constexpr double kOddWindow = 0x1p-9;
// Lemma C5: below this magnitude a lane's n + fr has |fr| < 2/3.
constexpr double kWholeFraction = 0x1p49;
// Lemma C6: the samples of a block summed plainly first, while the sum
// passes most binades.
constexpr size_t kPlainSamples = 32;
// Lemma C5: 0.1L as the sum of two doubles, exactly.
constexpr double kTenthHi = static_cast<double>(0.1L);
constexpr double kTenthLo = static_cast<double>(0.1L - static_cast<long double>(kTenthHi));

// What the lemmas take of these constants. C1: the double product's error
// (2^-21) and the extended one's (2^-32) stay inside the window.
static_assert(0x1p-21 + 0x1p-32 < 0.5 - kRideHalf);
// C2: from any p below 2^51 in magnitude, p + kRound lies in [2^52, 2^53).
static_assert(kRound - 0x1p51 >= 0x1p52 && kRound + 0x1p51 <= 0x1p53);
// C4: the top leaves room for a rounding within the binade; half of an odd
// k + fr lies |fr| / 2 from a half.
static_assert(kTop == static_cast<double>(kBinadeEnd) - 2 && kBig < kTop);
static_assert(kOddWindow / 2 == 0.5 - kHalfWindow);
// C5: the pair is 0.1L exactly, and a whole-and-fraction split stays
// below the quotients that are big.
static_assert(static_cast<long double>(kTenthHi) + static_cast<long double>(kTenthLo) == 0.1L);
static_assert(kWholeFraction < kBig);

// The block sum: k units of 1/scale. Zero while scale is 0, which it stays
// while the sum is zero. to16 is the format's scale to the 16-bit range.
struct Sum {
    double k = 0.0;
    double scale = 0.0;
    double unit = 0.0;
    double to16 = 1.0;

    double value() const { return k * unit; }

    // Plain steps: each ratio divided and added in extended precision.
    __attribute__((noinline)) void plain(const double* a, const double* b, size_t n) {
        double s = value();
        for (size_t i = 0; i < n; ++i) s = static_cast<double>(s + ride::Ratio(a[i], b[i], to16));
        set(s);
    }
    void exact(double a, double b) { plain(&a, &b, 1); }

    // s is the sum of ratios, never negative: zero (every ratio so far of
    // an infinite sample) or a normal double, as a ratio is at least 2^-147
    // (lemma C6).
    void set(double s) {
        assert(s == 0.0 || std::isnormal(s));
        if (s == 0.0) {
            k = scale = unit = 0.0;
            return;
        }
        uint64_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        const uint64_t e = bits >> 52;  // biased exponent; s is positive and normal
        const uint64_t scaleBits = (2 * 1023 + 52 - e) << 52, unitBits = (e - 52) << 52;
        std::memcpy(&scale, &scaleBits, sizeof scale);
        std::memcpy(&unit, &unitBits, sizeof unit);
        k = s * scale;
    }

    void nextBinade(double newK) {
        k = newK;
        scale *= 0.5;
        unit *= 2.0;
    }
};

// scale * s (a - b) / (s b + 0.1) = n + fr, n an integer; big where q/u is
// too large for the shortcut (from kBig - scale on) or |fr| < 2/3 is not
// assured (from kWholeFraction on in magnitude), lemma C5.
struct Lane {
    double n = 0.0;
    double fr = 0.0;
    bool big = true;
};

// a + b = s + e exactly, whatever their magnitudes.
inline void TwoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// a and b are magnitudes of samples, exact in doubles; a s and b s are exact.
PLENART_TARGET_AVX2 inline Lane LaneAt(double a, double b, double scale, double to16) {
    // An infinite or NaN float sample takes the exact step.
    if (!std::isless(b, 0x1p128)) return Lane{};
    double bh, bl, nh, nl;
    TwoSum(b * to16, kTenthHi, bh, bl);
    bl += kTenthLo;
    const double rh = 1.0 / bh;
    const double rl = rh * __builtin_fma(-bl, rh, __builtin_fma(-bh, rh, 1.0));
    TwoSum(a * to16, -(b * to16), nh, nl);
    const double ph = nh * rh;
    const double pl = __builtin_fma(nh, rl, __builtin_fma(nh, rh, -ph)) + nl * rh;
    const double zh = ph * scale, zl = pl * scale;
    Lane l;
    l.big = !((zh < kBig - scale) & (std::fabs(zh) < kWholeFraction));
    if (!l.big) {
        l.n = RoundEven(zh);
        l.fr = (zh - l.n) + zl;
    }
    return l;
}

// The same ratio in units of the next binade, twice as large: half of
// n + fr, exactly.
inline Lane Halved(Lane l) {
    const double half = l.n * 0.5, n = std::floor(half);
    return Lane{n, l.fr * 0.5 + (half - n), false};
}

// Adds one ratio to the sum, given its lane at the sum's present scale
// (lemma C4).
PLENART_TARGET_AVX2 __attribute__((noinline)) void AddLane(Sum& sum, Lane l, double a, double b) {
    if (sum.scale != 0.0 && !l.big) {
        // A lane that is not big has scale <= 2^51 (lemma C5), so scale + n
        // is exact; k + scale + n may pass 2^53: in integers, exactly.
        assert(sum.scale <= 0x1p51);
        const int64_t k = static_cast<int64_t>(sum.k) + static_cast<int64_t>(sum.scale + l.n);
        if (k > kBinadeEnd) {
            // Into the next binade, where the sum is (k + fr) / 2 units, rounded.
            if (sum.scale >= 2.0 && ((k & 1) == 0 || std::fabs(l.fr) >= kOddWindow)) {
                sum.nextBinade(static_cast<double>((k >> 1) + ((k & 1) != 0 && l.fr > 0 ? 1 : 0)));
                return;
            }
        } else if (a == b && k == kBinadeEnd) {
            // A ratio of exactly 1 that fills the binade: the next power of two.
            sum.nextBinade(0x1p52);
            return;
        } else {
            const double rf = RoundEven(l.fr);
            const double next = static_cast<double>(k) + rf;
            if (std::fabs(l.fr - rf) < kHalfWindow && next <= kTop) {
                sum.k = next;
                return;
            }
        }
    }
    sum.exact(a, b);
}

// ---- AVX-512: eight lanes of double, masks in mask registers -------------

namespace avx512 {

#define PLENART_LEVEL_TARGET PLENART_TARGET_AVX512

using V = __m512d;
using Mask = __mmask8;
constexpr size_t kLanes = 8;
constexpr unsigned kAll = 0xFF;
// Bytes the 24-bit load reads: two loads of 16, 12 bytes apart.
constexpr size_t kInt24Reach = 28;

PLENART_LEVEL_TARGET inline V Set1(double x) { return _mm512_set1_pd(x); }
PLENART_LEVEL_TARGET inline V Zero() { return _mm512_setzero_pd(); }
PLENART_LEVEL_TARGET inline V Add(V a, V b) { return _mm512_add_pd(a, b); }
PLENART_LEVEL_TARGET inline V Sub(V a, V b) { return _mm512_sub_pd(a, b); }
PLENART_LEVEL_TARGET inline V Mul(V a, V b) { return _mm512_mul_pd(a, b); }
// a b + c and c - a b, each rounded once.
PLENART_LEVEL_TARGET inline V MulAdd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
PLENART_LEVEL_TARGET inline V NegMulAdd(V a, V b, V c) { return _mm512_fnmadd_pd(a, b, c); }
PLENART_LEVEL_TARGET inline V Abs(V a) { return _mm512_abs_pd(a); }
PLENART_LEVEL_TARGET inline V Load(const double* p) { return _mm512_load_pd(p); }
PLENART_LEVEL_TARGET inline void Store(double* p, V a) { _mm512_store_pd(p, a); }
PLENART_LEVEL_TARGET inline V Nearest(V a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
PLENART_LEVEL_TARGET inline V Floor(V a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
// Comparisons: false for a NaN, except NotLt.
PLENART_LEVEL_TARGET inline Mask Lt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
PLENART_LEVEL_TARGET inline Mask Le(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
PLENART_LEVEL_TARGET inline Mask Ge(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
PLENART_LEVEL_TARGET inline Mask Eq(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
PLENART_LEVEL_TARGET inline Mask NotLt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_NLT_UQ); }
// The same within the lanes of m.
PLENART_LEVEL_TARGET inline Mask LtIf(Mask m, V a, V b) { return _mm512_mask_cmp_pd_mask(m, a, b, _CMP_LT_OQ); }
PLENART_LEVEL_TARGET inline Mask LeIf(Mask m, V a, V b) { return _mm512_mask_cmp_pd_mask(m, a, b, _CMP_LE_OQ); }
inline Mask MaskAnd(Mask a, Mask b) { return static_cast<Mask>(a & b); }
inline Mask MaskOr(Mask a, Mask b) { return static_cast<Mask>(a | b); }
inline unsigned Bits(Mask m) { return m; }
inline Mask MaskOf(unsigned bits) { return static_cast<Mask>(bits); }
// The lanes' total, and that of the lanes of m; exact wherever the loop
// takes it (lemma C7), so the order of the additions does not matter.
PLENART_LEVEL_TARGET inline double Total(V a) { return _mm512_reduce_add_pd(a); }
PLENART_LEVEL_TARGET inline double TotalIf(Mask m, V a) { return _mm512_mask_reduce_add_pd(m, a); }
PLENART_LEVEL_TARGET inline V ZeroUnless(Mask m, V a) { return _mm512_maskz_mov_pd(m, a); }
// t in the lanes of m, f elsewhere.
PLENART_LEVEL_TARGET inline V Select(Mask m, V f, V t) { return _mm512_mask_blend_pd(m, f, t); }

// 1 / d from a 14-bit estimate by two Newton steps (error 2^-28, then below
// 2^-52 of itself; lemma C5).
PLENART_LEVEL_TARGET inline V Inverse(V d) {
    const V one = Set1(1.0);
    V inv = _mm512_rcp14_pd(d);
    inv = _mm512_fmadd_pd(inv, _mm512_fnmadd_pd(d, inv, one), inv);
    return _mm512_fmadd_pd(inv, _mm512_fnmadd_pd(d, inv, one), inv);
}

// x's lanes moved S places up, zeros below.
template <int S>
PLENART_LEVEL_TARGET inline V ShiftUp(V x) {
    return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(x), _mm512_setzero_si512(), 8 - S));
}

// Each lane's sum with the lanes below it.
PLENART_LEVEL_TARGET inline V Running(V x) {
    x = Add(x, ShiftUp<1>(x));
    x = Add(x, ShiftUp<2>(x));
    return Add(x, ShiftUp<4>(x));
}

// x + y = sum + err exactly, in every lane.
PLENART_LEVEL_TARGET inline void TwoSums(V x, V y, V& sum, V& err) {
    sum = Add(x, y);
    const V yy = Sub(sum, x);
    err = Add(Sub(x, Sub(sum, yy)), Sub(y, yy));
}

PLENART_LEVEL_TARGET inline V LoadInt16(const unsigned char* at, unsigned unused) {
    const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    return _mm512_cvtepi32_pd(_mm256_sra_epi32(x, _mm_cvtsi32_si128(static_cast<int>(unused))));
}

PLENART_LEVEL_TARGET inline V LoadInt24(const unsigned char* at, unsigned unused) {
    const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(packed24::Load(at)), packed24::Load(at + 12), 1);
    return _mm512_cvtepi32_pd(_mm256_sra_epi32(x, _mm_cvtsi32_si128(static_cast<int>(8 + unused))));
}

PLENART_LEVEL_TARGET inline V LoadInt32(const unsigned char* at, unsigned unused) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return _mm512_cvtepi32_pd(_mm256_sra_epi32(x, _mm_cvtsi32_si128(static_cast<int>(unused))));
}

// Stores the eight values held in the low bits of t (lemma C2).
template <SampleType T>
PLENART_LEVEL_TARGET inline void StoreInts(unsigned char* at, V t, unsigned unused) {
    const __m512i bits = _mm512_sll_epi64(_mm512_castpd_si512(t), _mm_cvtsi32_si128(static_cast<int>(unused)));
    if constexpr (T == SampleType::Int16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm512_cvtepi64_epi16(bits));
    } else if constexpr (T == SampleType::Int24) {
        const __m256i v = _mm512_cvtepi64_epi32(bits);
        packed24::Store(at, _mm256_castsi256_si128(v));
        packed24::Store(at + 12, _mm256_extracti128_si256(v, 1));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm512_cvtepi64_epi32(bits));
    }
}

PLENART_LEVEL_TARGET inline V LoadFloats(const unsigned char* at) {
    return _mm512_cvtps_pd(_mm256_loadu_ps(reinterpret_cast<const float*>(at)));
}

// Lemma C3: the bits of p below a float's 24, less half their range, plus
// 2, lie within [0, 4] exactly where p is too near a half-way point.
PLENART_LEVEL_TARGET inline Mask FarFromFloatHalves(V p) {
    const __m512i tail = _mm512_set1_epi64((int64_t{1} << 29) - 1);
    const __m512i shift = _mm512_set1_epi64(2 - (int64_t{1} << 28));
    const __m512i d = _mm512_add_epi64(_mm512_and_si512(_mm512_castpd_si512(p), tail), shift);
    return _mm512_cmp_epu64_mask(d, _mm512_set1_epi64(4), _MM_CMPINT_NLE);
}

// The lanes as floats, held in the low half; and back as doubles.
PLENART_LEVEL_TARGET inline V FloatsOf(V a) { return _mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(a))); }
PLENART_LEVEL_TARGET inline V WidenFloats(V f) { return _mm512_cvtps_pd(_mm512_castps512_ps256(_mm512_castpd_ps(f))); }
PLENART_LEVEL_TARGET inline void StoreFloats(unsigned char* at, V f) {
    _mm256_storeu_ps(reinterpret_cast<float*>(at), _mm512_castps512_ps256(_mm512_castpd_ps(f)));
}

// Whether any of count 32-bit floats at p is a NaN; quiet for every value.
PLENART_LEVEL_TARGET bool AnyNan(const unsigned char* p, size_t count) {
    __mmask16 nan = 0;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 x = _mm512_loadu_ps(reinterpret_cast<const float*>(p + 4 * i));
        nan |= _mm512_cmp_ps_mask(x, x, _CMP_UNORD_Q);
    }
    bool any = nan != 0;
    for (; i < count; ++i) any |= std::isnan(codec::LoadFloat<float>(p + 4 * i));
    return any;
}

#include "level/compressor_wide_loop.inc"

#undef PLENART_LEVEL_TARGET

}  // namespace avx512

// ---- AVX2: four lanes of double, masks as vectors of all-ones lanes ------

namespace avx2 {

#define PLENART_LEVEL_TARGET PLENART_TARGET_AVX2

using V = __m256d;
using Mask = __m256d;
constexpr size_t kLanes = 4;
constexpr unsigned kAll = 0xF;
// Bytes the 24-bit load reads: one load of 16.
constexpr size_t kInt24Reach = 16;

PLENART_LEVEL_TARGET inline V Set1(double x) { return _mm256_set1_pd(x); }
PLENART_LEVEL_TARGET inline V Zero() { return _mm256_setzero_pd(); }
PLENART_LEVEL_TARGET inline V Add(V a, V b) { return _mm256_add_pd(a, b); }
PLENART_LEVEL_TARGET inline V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
PLENART_LEVEL_TARGET inline V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
PLENART_LEVEL_TARGET inline V MulAdd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
PLENART_LEVEL_TARGET inline V NegMulAdd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
PLENART_LEVEL_TARGET inline V Abs(V a) {
    return _mm256_and_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}
PLENART_LEVEL_TARGET inline V Load(const double* p) { return _mm256_load_pd(p); }
PLENART_LEVEL_TARGET inline void Store(double* p, V a) { _mm256_store_pd(p, a); }
PLENART_LEVEL_TARGET inline V Nearest(V a) { return _mm256_round_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
PLENART_LEVEL_TARGET inline V Floor(V a) { return _mm256_round_pd(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
PLENART_LEVEL_TARGET inline Mask Lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
PLENART_LEVEL_TARGET inline Mask Le(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
PLENART_LEVEL_TARGET inline Mask Ge(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
PLENART_LEVEL_TARGET inline Mask Eq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
PLENART_LEVEL_TARGET inline Mask NotLt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NLT_UQ); }
PLENART_LEVEL_TARGET inline Mask MaskAnd(Mask a, Mask b) { return _mm256_and_pd(a, b); }
PLENART_LEVEL_TARGET inline Mask MaskOr(Mask a, Mask b) { return _mm256_or_pd(a, b); }
PLENART_LEVEL_TARGET inline Mask LtIf(Mask m, V a, V b) { return MaskAnd(m, Lt(a, b)); }
PLENART_LEVEL_TARGET inline Mask LeIf(Mask m, V a, V b) { return MaskAnd(m, Le(a, b)); }
PLENART_LEVEL_TARGET inline unsigned Bits(Mask m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
PLENART_LEVEL_TARGET inline Mask MaskOf(unsigned bits) {
    const __m256i lane = _mm256_setr_epi64x(1, 2, 4, 8);
    const __m256i set = _mm256_and_si256(_mm256_set1_epi64x(static_cast<int64_t>(bits)), lane);
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(set, lane));
}
PLENART_LEVEL_TARGET inline double Total(V a) {
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(a), _mm256_extractf128_pd(a, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}
PLENART_LEVEL_TARGET inline V ZeroUnless(Mask m, V a) { return _mm256_and_pd(m, a); }
PLENART_LEVEL_TARGET inline double TotalIf(Mask m, V a) { return Total(ZeroUnless(m, a)); }
PLENART_LEVEL_TARGET inline V Select(Mask m, V f, V t) { return _mm256_blendv_pd(f, t, m); }

// 1 / d correctly rounded: within 2^-53 of itself, closer than the AVX-512
// level's estimate (lemma C5).
PLENART_LEVEL_TARGET inline V Inverse(V d) { return _mm256_div_pd(Set1(1.0), d); }

PLENART_LEVEL_TARGET inline V Running(V x) {
    // Up one lane (zero below), then up two.
    x = Add(x, _mm256_blend_pd(_mm256_permute4x64_pd(x, 0x90), Zero(), 0x1));
    return Add(x, _mm256_permute2f128_pd(x, x, 0x08));
}

PLENART_LEVEL_TARGET inline void TwoSums(V x, V y, V& sum, V& err) {
    sum = Add(x, y);
    const V yy = Sub(sum, x);
    err = Add(Sub(x, Sub(sum, yy)), Sub(y, yy));
}

PLENART_LEVEL_TARGET inline V LoadInt16(const unsigned char* at, unsigned unused) {
    const __m128i x = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
    return _mm256_cvtepi32_pd(_mm_sra_epi32(x, _mm_cvtsi32_si128(static_cast<int>(unused))));
}

PLENART_LEVEL_TARGET inline V LoadInt24(const unsigned char* at, unsigned unused) {
    return _mm256_cvtepi32_pd(_mm_sra_epi32(packed24::Load(at), _mm_cvtsi32_si128(static_cast<int>(8 + unused))));
}

PLENART_LEVEL_TARGET inline V LoadInt32(const unsigned char* at, unsigned unused) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm256_cvtepi32_pd(_mm_sra_epi32(x, _mm_cvtsi32_si128(static_cast<int>(unused))));
}

// Stores the four values held in the low bits of t (lemma C2).
template <SampleType T>
PLENART_LEVEL_TARGET inline void StoreInts(unsigned char* at, V t, unsigned unused) {
    const __m256i bits = _mm256_sll_epi64(_mm256_castpd_si256(t), _mm_cvtsi32_si128(static_cast<int>(unused)));
    const __m128i v = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bits, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
    if constexpr (T == SampleType::Int16) {
        // Every value fits 16 bits: the saturation never applies.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_packs_epi32(v, v));
    } else if constexpr (T == SampleType::Int24) {
        packed24::Store(at, v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
    }
}

PLENART_LEVEL_TARGET inline V LoadFloats(const unsigned char* at) {
    return _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(at)));
}

// As the AVX-512 level's, with the unsigned test d > 4 as d > 4 or d < 0.
PLENART_LEVEL_TARGET inline Mask FarFromFloatHalves(V p) {
    const __m256i tail = _mm256_set1_epi64x((int64_t{1} << 29) - 1);
    const __m256i shift = _mm256_set1_epi64x(2 - (int64_t{1} << 28));
    const __m256i d = _mm256_add_epi64(_mm256_and_si256(_mm256_castpd_si256(p), tail), shift);
    return _mm256_castsi256_pd(_mm256_or_si256(_mm256_cmpgt_epi64(d, _mm256_set1_epi64x(4)),
                                               _mm256_cmpgt_epi64(_mm256_setzero_si256(), d)));
}

PLENART_LEVEL_TARGET inline V FloatsOf(V a) { return _mm256_castps_pd(_mm256_castps128_ps256(_mm256_cvtpd_ps(a))); }
PLENART_LEVEL_TARGET inline V WidenFloats(V f) { return _mm256_cvtps_pd(_mm256_castps256_ps128(_mm256_castpd_ps(f))); }
PLENART_LEVEL_TARGET inline void StoreFloats(unsigned char* at, V f) {
    _mm_storeu_ps(reinterpret_cast<float*>(at), _mm256_castps256_ps128(_mm256_castpd_ps(f)));
}

PLENART_LEVEL_TARGET bool AnyNan(const unsigned char* p, size_t count) {
    __m256 nan = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 x = _mm256_loadu_ps(reinterpret_cast<const float*>(p + 4 * i));
        nan = _mm256_or_ps(nan, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
    }
    bool any = _mm256_movemask_ps(nan) != 0;
    for (; i < count; ++i) any |= std::isnan(codec::LoadFloat<float>(p + 4 * i));
    return any;
}

#include "level/compressor_wide_loop.inc"

#undef PLENART_LEVEL_TARGET

}  // namespace avx2

}  // namespace

PLENART_VECTOR_WARNINGS_ON

#endif

RideKernels RideKernelsFor(CpuLevel level) {
#if PLENART_X86_VECTOR
    if (level == CpuLevel::Avx512) return {avx512::Ride16, avx512::Ride};
    if (level == CpuLevel::Avx2) return {avx2::Ride16, avx2::Ride};
#else
    (void)level;
#endif
    return {ride::RidePlain16, ride::RidePlainBytes};
}

}  // namespace plenart
