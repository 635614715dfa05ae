// The compressor's block loop on AVX-512, eight samples at a time, for
// 16-bit, packed 24-bit and 32-bit integers and 32-bit floats. It gives the
// very samples, gains and block sums of the plain loops, to the last bit;
// wherever its shortcuts cannot prove that, it takes the plain step.
//
// Riding integers (floats: see FloatLanes). x * gain in double precision
// lies within 2^-21 of the extended product for any result of at most 32
// bits (2^-36 for 16 bits), so both round to the same integer whenever the
// double lies more than 2^-20 away from a half; a magnitude of at most the
// positive limit then fits either limit.
//
// Block sum. Within one binade [2^e, 2^(e+1)) the sum is k units u = 2^(e-52)
// (2^52 <= k < 2^53). The extended step rounds k + q/u units to 64 bits (at
// most 2^-12 off) and then to 53. The extended ratio q lies within
// 3.5 * 2^-64 of itself of the real (a s + 0.1) / (b s + 0.1), s the exact
// power of two that scales the format to the 16-bit range (the roundings of
// a s + 0.1, b s + 0.1 and the quotient, and 0.1 in 64 bits, 2^-66 of
// b s + 0.1 off), so while q/u < 2^51 the value rounded to 53 bits is within
// 5.5 * 2^-13 < 2^-10 of k + r, r the real ratio in units: the new sum is
// k + round(r) whenever r lies more than 2^-10 from a half and the sum stays
// in the binade. r = scale + scale * s (a - b) / (s b + 0.1) is computed in
// two doubles, far closer than that: for integers (below 2^32) as the
// quotient of 10 s (a - b) and 10 s b + 1, both exact doubles, for floats
// from exact pairs of doubles. A sum that leaves its binade is (k + r)/2
// units of the next one, rounded the same way (for odd k + n, 2^-9 from a
// half). The first 32 samples of a block, where the sum passes most
// binades, and any sample near a half or at an ambiguous binade change take
// the plain extended step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "level/compressor.h"
#include "level/compressor_ride.h"
#include "level/packed24.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define PLENART_WIDE 1
// GCC's AVX-512 headers build vectors from deliberately undefined values.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#endif

namespace plenart {

#if PLENART_WIDE

#define PLENART_WIDE_TARGET __attribute__((target("avx512f,avx512vl,avx2,fma")))
#define PLENART_FMA_TARGET __attribute__((target("avx2,fma")))

namespace {

// Halves to even: the rounding mode is to nearest throughout the program.
inline double RoundEven(double x) { return std::nearbyint(x); }

constexpr double kTop = 0x1p53 - 2;        // largest k that surely stays in the binade
constexpr int64_t kBinadeEnd = int64_t{1} << 53;
constexpr double kBig = 0x1p51;            // q/u from here on: the extended division
constexpr double kHalfWindow = 0.5 - 0x1p-10;
constexpr double kOddWindow = 0x1p-9;
constexpr size_t kPlainGroups = 4;         // groups of a block summed plainly first
constexpr double kRideHalf = 0.5 - 0x1p-20;
// Added to a double below 2^51 in magnitude, rounds it to an integer (to
// nearest, halves to even), which the low bits then hold in two's complement.
constexpr double kRound = 0x1.8p52;
// 0.1L as the sum of two doubles, exactly.
constexpr double kTenthHi = static_cast<double>(0.1L);
constexpr double kTenthLo = static_cast<double>(0.1L - static_cast<long double>(kTenthHi));

// The block sum: k units of 1/scale. Zero while scale is 0. to16 is the
// format's scale to the 16-bit range.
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

    void set(double s) {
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

// scale * s (a - b) / (s b + 0.1) = n + fr, n an integer, |fr| <= 0.63; big
// when q/u is too large for the shortcut.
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
PLENART_FMA_TARGET inline Lane LaneAt(double a, double b, double scale, double to16) {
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
    l.big = !(zh < kBig - scale);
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

// Adds one ratio to the sum, given its lane at the sum's present scale.
PLENART_FMA_TARGET __attribute__((noinline)) void AddLane(Sum& sum, Lane l, double a, double b) {
    if (sum.scale != 0.0 && !l.big) {
        // k + scale + n may pass 2^53: in integers, exactly.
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

// x's lanes moved S places up, zeros below.
template <int S>
PLENART_WIDE_TARGET inline __m512d ShiftUp(__m512d x, __m512d zeros) {
    return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(x), _mm512_castpd_si512(zeros), 8 - S));
}

// 1 / d from a 14-bit estimate by two Newton steps (error 2^-28, then below
// 2^-52 of itself).
PLENART_WIDE_TARGET inline __m512d Inverse8(__m512d d) {
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d inv = _mm512_rcp14_pd(d);
    inv = _mm512_fmadd_pd(inv, _mm512_fnmadd_pd(d, inv, one), inv);
    return _mm512_fmadd_pd(inv, _mm512_fnmadd_pd(d, inv, one), inv);
}

// How the loop meets the samples of one format (integers here, floats
// below): eight loaded as doubles, ridden where that is proven to give the
// plain step's values, and stored; one at a time by the plain step; and
// each sample's s (a - b) / (s b + 0.1) in two doubles.
template <SampleType T>
struct IntLanes {
    static constexpr size_t kBytes = SampleFormat{T, 8}.bytes();
    static_assert(T == SampleType::Int16 || T == SampleType::Int24 || T == SampleType::Int32);

    unsigned unused;
    int64_t positive, negative;
    double rideMax;  // the positive limit, which fits either sign
    double to16;     // s
    double tenS;     // 10 s, exact

    explicit IntLanes(SampleFormat f)
        : unused(f.unusedBits()),
          positive(codec::PositiveLimit(f.validBits)),
          negative(codec::NegativeLimit(f.validBits)),
          rideMax(static_cast<double>(positive)),
          to16(static_cast<double>(f.scaleTo16())),
          tenS(10.0 * to16) {}

    double value(const unsigned char* at) const { return codec::LoadValue<T>(at, unused); }

    // The plain step for the sample at `at`, stored; returns its new value.
    double ride(unsigned char* at, double& gain) const {
        const int64_t v = ride::RideInt(codec::LoadValue<T>(at, unused), positive, negative, gain);
        codec::StoreValue<T>(at, v, unused);
        return static_cast<double>(v);
    }

    // The lanes whose x * gain in doubles rounds as the extended product
    // does and fits; their new magnitudes in a, their values for store()
    // in out.
    PLENART_WIDE_TARGET __mmask8 rideEight(__m512d x, __m512d gain, __m512d& a, __m512d& out) const {
        const __m512d round = _mm512_set1_pd(kRound);
        const __m512d p = _mm512_mul_pd(x, gain);
        out = _mm512_add_pd(p, round);
        const __m512d r = _mm512_sub_pd(out, round);
        a = _mm512_abs_pd(r);
        return _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(a, _mm512_set1_pd(rideMax), _CMP_LE_OQ),
                                       _mm512_abs_pd(_mm512_sub_pd(p, r)), _mm512_set1_pd(kRideHalf), _CMP_LT_OQ);
    }

    // s (a - b) / (s b + 0.1) as 10 s (a - b) / (10 s b + 1), both exact,
    // in two doubles, without a division (whose throughput would
    // dominate): the quotient by Inverse8 of the denominator, and its
    // remainder (at most 2 ulps of the quotient) divided the same way; the
    // pair is then within 2^-100 of the quotient, far inside what the sum
    // needs.
    PLENART_WIDE_TARGET void quotient(__m512d a, __m512d b, __m512d& qh, __m512d& ql) const {
        const __m512d ten = _mm512_set1_pd(tenS);
        const __m512d den = _mm512_fmadd_pd(b, ten, _mm512_set1_pd(1.0));
        const __m512d num = _mm512_mul_pd(_mm512_sub_pd(a, b), ten);
        const __m512d inv = Inverse8(den);
        qh = _mm512_mul_pd(num, inv);
        ql = _mm512_mul_pd(_mm512_fnmadd_pd(qh, den, num), inv);
    }

    // The eight samples from at on, of which `left` are the block's.
    PLENART_WIDE_TARGET __m512d load(const unsigned char* at, size_t left) const {
        if constexpr (T == SampleType::Int16) {
            const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
            return _mm512_cvtepi32_pd(_mm256_sra_epi32(x, _mm_cvtsi32_si128(static_cast<int>(unused))));
        } else if constexpr (T == SampleType::Int24) {
            // Two loads of 16 bytes read 4 beyond the eight samples: from a
            // copy near the block's end.
            alignas(32) unsigned char near[32] = {};
            if (left < 10) {
                std::memcpy(near, at, 24);
                at = near;
            }
            const __m256i x =
                _mm256_inserti128_si256(_mm256_castsi128_si256(packed24::Load(at)), packed24::Load(at + 12), 1);
            return _mm512_cvtepi32_pd(_mm256_sra_epi32(x, _mm_cvtsi32_si128(static_cast<int>(8 + unused))));
        } else {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            return _mm512_cvtepi32_pd(_mm256_sra_epi32(x, _mm_cvtsi32_si128(static_cast<int>(unused))));
        }
    }

    // Stores the eight values held in the low bits of t.
    PLENART_WIDE_TARGET void store(unsigned char* at, __m512d t) const {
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
};

// TwoSum, eight at a time.
PLENART_WIDE_TARGET inline void TwoSum8(__m512d x, __m512d y, __m512d& sum, __m512d& err) {
    sum = _mm512_add_pd(x, y);
    const __m512d yy = _mm512_sub_pd(sum, x);
    err = _mm512_add_pd(_mm512_sub_pd(x, _mm512_sub_pd(sum, yy)), _mm512_sub_pd(y, yy));
}

// 32-bit floats. x * gain in doubles is the product rounded once; the
// extended product is it rounded to 64 bits. Rounding is monotonic and every
// float, every half-way point between two floats and the edge of fitting
// (itself such a point) are doubles, so both products lie on the same side
// of each of them unless the double product is one; the float they round to
// is then the same. A lane is taken where the double product is clear of
// the half-way points by two units of its last place, a normal float's
// magnitude (or zero) and within the edge.
struct FloatLanes {
    static constexpr size_t kBytes = 4;
    double to16 = 32768.0;

    double value(const unsigned char* at) const { return codec::LoadFloat<float>(at); }

    double ride(unsigned char* at, double& gain) const {
        const float v = ride::RideFloat<float>(codec::LoadFloat<float>(at), gain);
        codec::StoreFloat<float>(at, v);
        return v;
    }

    PLENART_WIDE_TARGET __m512d load(const unsigned char* at, size_t) const {
        return _mm512_cvtps_pd(_mm256_loadu_ps(reinterpret_cast<const float*>(at)));
    }

    PLENART_WIDE_TARGET __mmask8 rideEight(__m512d x, __m512d gain, __m512d& a, __m512d& out) const {
        // The bits of p below a float's 24, less half their range, plus
        // 2: within [0, 4] exactly where p is too near a half-way point.
        const __m512i tail = _mm512_set1_epi64((int64_t{1} << 29) - 1);
        const __m512i shift = _mm512_set1_epi64(2 - (int64_t{1} << 28));
        const __m512d p = _mm512_mul_pd(x, gain);
        const __m512i d = _mm512_add_epi64(_mm512_and_si512(_mm512_castpd_si512(p), tail), shift);
        const __mmask8 far = _mm512_cmp_epu64_mask(d, _mm512_set1_epi64(4), _MM_CMPINT_NLE);
        const __m512d m = _mm512_abs_pd(p);
        const __mmask8 normal = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(m, _mm512_set1_pd(0x1p-126), _CMP_GE_OQ), m,
                                                        _mm512_set1_pd(static_cast<double>(ride::kFloatEdge<float>)),
                                                        _CMP_LE_OQ);
        const __mmask8 zero = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ);
        // A lane out of range (or NaN) is not taken, but its conversion must
        // raise no floating-point fault: zero in its place.
        const __m512d bounded = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(m, _mm512_set1_pd(2.0), _CMP_LE_OQ), p);
        out = _mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(bounded)));
        a = _mm512_abs_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(_mm512_castpd_ps(out))));
        return static_cast<__mmask8>((far & normal) | zero);
    }

    PLENART_WIDE_TARGET void store(unsigned char* at, __m512d out) const {
        _mm256_storeu_ps(reinterpret_cast<float*>(at), _mm512_castps512_ps256(_mm512_castpd_ps(out)));
    }

    // As for integers, with a - b and s b + 0.1 as exact pairs, as they need
    // not be single doubles here. An infinite or NaN sample (ridden to full
    // scale) gets a quotient too large for the shortcut, so that its exact
    // step adds its ratio, and no floating-point fault on the way.
    PLENART_WIDE_TARGET void quotient(__m512d a, __m512d b, __m512d& qh, __m512d& ql) const {
        const __m512d s = _mm512_set1_pd(to16);
        const __mmask8 finite = _mm512_cmp_pd_mask(b, _mm512_set1_pd(0x1p128), _CMP_LT_OQ);
        b = _mm512_maskz_mov_pd(finite, b);
        __m512d nh, nl, dh, dl;
        TwoSum8(_mm512_mul_pd(a, s), _mm512_sub_pd(_mm512_setzero_pd(), _mm512_mul_pd(b, s)), nh, nl);
        TwoSum8(_mm512_mul_pd(b, s), _mm512_set1_pd(kTenthHi), dh, dl);
        dl = _mm512_add_pd(dl, _mm512_set1_pd(kTenthLo));
        const __m512d inv = Inverse8(dh);
        qh = _mm512_mul_pd(nh, inv);
        // (nh + nl) - qh (dh + dl), the first product's part exactly.
        const __m512d rest = _mm512_fnmadd_pd(qh, dl, _mm512_add_pd(_mm512_fnmadd_pd(qh, dh, nh), nl));
        ql = _mm512_maskz_mul_pd(finite, rest, inv);
        qh = _mm512_mask_blend_pd(finite, _mm512_set1_pd(0x1p60), qh);
    }
};

// Rides count samples in place, lowering gain as needed; returns the block
// sum.
template <class Lanes>
PLENART_WIDE_TARGET double RideWide(unsigned char* p, size_t count, double& gain, const Lanes& lanes) {
    constexpr size_t kBytes = Lanes::kBytes;
    constexpr size_t kChunk = 1024;  // samples riden before their ratios are summed
    constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const __m512d halfWindow = _mm512_set1_pd(kHalfWindow);
    alignas(64) double av[kChunk], bv[kChunk];
    alignas(64) double hv[kChunk], lv[kChunk];
    __m512d vgain = _mm512_set1_pd(gain);
    // The sum is sum.k plus the lanes of pending: as long as every lane stays
    // within an eighth of the room left in the binade, no step leaves it.
    Sum sum;
    sum.to16 = lanes.to16;
    __m512d pending = _mm512_setzero_pd(), laneRoom = _mm512_setzero_pd();
    __m512d vscale = _mm512_setzero_pd(), bigLimit = _mm512_setzero_pd();
#define PLENART_SETTLE()                                   \
    do {                                                   \
        sum.k += _mm512_reduce_add_pd(pending);            \
        pending = _mm512_setzero_pd();                     \
        laneRoom = _mm512_set1_pd((kTop - sum.k) * 0.125); \
        vscale = _mm512_set1_pd(sum.scale);                \
        bigLimit = _mm512_set1_pd(kBig - sum.scale);       \
    } while (false)

    size_t i = 0;
    while (i + 8 <= count) {
        const size_t groups = std::min(count - i, kChunk) / 8;
        // Riding, and s (a - b) / (s b + 0.1) in two doubles for every sample.
        for (size_t g = 0; g < groups; ++g) {
            unsigned char* at = p + (i + 8 * g) * kBytes;
            const __m512d xd = lanes.load(at, count - i - 8 * g);
            __m512d a, out;
            if (lanes.rideEight(xd, vgain, a, out) == 0xFF) [[likely]] {
                lanes.store(at, out);
            } else {
                alignas(64) double got[8];
                for (size_t j = 0; j < 8; ++j) got[j] = lanes.ride(at + j * kBytes, gain);
                vgain = _mm512_set1_pd(gain);
                a = _mm512_abs_pd(_mm512_load_pd(got));
            }
            const __m512d bd = _mm512_abs_pd(xd);
            _mm512_store_pd(av + 8 * g, a);
            _mm512_store_pd(bv + 8 * g, bd);
            __m512d qh, ql;
            lanes.quotient(a, bd, qh, ql);
            _mm512_store_pd(hv + 8 * g, qh);
            _mm512_store_pd(lv + 8 * g, ql);
        }
        // The sum. Its first samples, while it grows fastest through the
        // binades, take the plain steps.
        size_t g = 0;
        if (sum.scale == 0.0) {
            g = std::min(groups, kPlainGroups);
            sum.plain(av, bv, 8 * g);
            PLENART_SETTLE();
        }
        // Then each ratio is n + fr units of the binade beyond its scale.
        // (The plain steps have left a positive sum, so scale is set.)
        for (; g < groups; ++g) {
            const __m512d zh = _mm512_mul_pd(_mm512_load_pd(hv + 8 * g), vscale);
            const __m512d zl = _mm512_mul_pd(_mm512_load_pd(lv + 8 * g), vscale);
            const __m512d n = _mm512_roundscale_pd(zh, kNearest);
            const __m512d fr = _mm512_add_pd(_mm512_sub_pd(zh, n), zl);
            const __m512d rf = _mm512_roundscale_pd(fr, kNearest);
            const __m512d off = _mm512_abs_pd(_mm512_sub_pd(fr, rf));
            const __m512d units = _mm512_add_pd(_mm512_add_pd(n, vscale), rf);
            const __m512d next = _mm512_add_pd(pending, units);
            // A big lane need not be looked for here: its units, past
            // 2^51 - 2, exceed any lane's room (below 2^49).
            const __mmask8 clear = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(next, laneRoom, _CMP_LE_OQ), off,
                                                           halfWindow, _CMP_LT_OQ);
            if (clear == 0xFF) [[likely]] {
                pending = next;
                continue;
            }
            PLENART_SETTLE();
            const __mmask8 big = _mm512_cmp_pd_mask(zh, bigLimit, _CMP_NLT_UQ);
            const __mmask8 near = _mm512_cmp_pd_mask(off, halfWindow, _CMP_NLT_UQ);
            const double scale = sum.scale;
            alignas(64) double nv[8], fv[8];
            _mm512_store_pd(nv, n);
            _mm512_store_pd(fv, fr);
            if ((big | near) == 0) {
                const double k = sum.k + _mm512_reduce_add_pd(units);
                if (k <= kTop) {
                    sum.k = k;
                    laneRoom = _mm512_set1_pd((kTop - sum.k) * 0.125);
                    continue;
                }
                // The sum passes into its next binade within the group. The
                // lanes before the one where it does add their units as
                // they are: the running sums, exact integers while they stay
                // in the binade, show which (units are never negative, so the
                // running sums only grow). That lane goes as in AddLane; the
                // lanes after it, halved to the new binade's units by the
                // very steps of Halved, add theirs where all are clear. The
                // sample-by-sample steps below do the same, one at a time,
                // and take every other case.
                const __m512d none = _mm512_setzero_pd();
                __m512d running = units;
                running = _mm512_add_pd(running, ShiftUp<1>(running, none));
                running = _mm512_add_pd(running, ShiftUp<2>(running, none));
                running = _mm512_add_pd(running, ShiftUp<4>(running, none));
                const __mmask8 within = _mm512_cmp_pd_mask(_mm512_add_pd(_mm512_set1_pd(sum.k), running),
                                                           _mm512_set1_pd(kTop), _CMP_LE_OQ);
                // Always below 8: the group's total passes the room.
                const auto c = static_cast<size_t>(__builtin_popcount(within)) & 7;
                alignas(64) double rv[8];
                _mm512_store_pd(rv, running);
                const double before = sum.k + (c > 0 ? rv[c - 1] : 0.0);
                // That lane as AddLane takes it, where the sum lands past the
                // binade's end clear of an odd half (half of k + n + fr in
                // the next binade's units, rounded) or a ratio of exactly 1
                // fills the binade.
                const int64_t kk = static_cast<int64_t>(before) + static_cast<int64_t>(scale + nv[c]);
                const bool odd = (kk & 1) != 0;
                const bool past = (kk > kBinadeEnd) & (!odd | (std::fabs(fv[c]) >= kOddWindow));
                const bool fills = (kk == kBinadeEnd) & (av[8 * g + c] == bv[8 * g + c]);
                if ((scale >= 2.0) & (past | fills)) {
                    const double landed = static_cast<double>((kk >> 1) + ((odd && fv[c] > 0.0) ? 1 : 0));
                    const double newScale = scale * 0.5;
                    const auto rest = static_cast<__mmask8>(0xFE << c);
                    const __m512d half = _mm512_mul_pd(n, _mm512_set1_pd(0.5));
                    const __m512d hn = _mm512_roundscale_pd(half, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
                    const __m512d hf = _mm512_add_pd(_mm512_mul_pd(fr, _mm512_set1_pd(0.5)), _mm512_sub_pd(half, hn));
                    const __m512d hr = _mm512_roundscale_pd(hf, kNearest);
                    const __m512d hu = _mm512_add_pd(_mm512_add_pd(hn, _mm512_set1_pd(newScale)), hr);
                    const __mmask8 hClear =
                        _mm512_mask_cmp_pd_mask(rest, _mm512_abs_pd(_mm512_sub_pd(hf, hr)), halfWindow, _CMP_LT_OQ);
                    const double hk = landed + _mm512_mask_reduce_add_pd(rest, hu);
                    if (hClear == rest && hk <= kTop) {
                        sum.nextBinade(hk);
                        PLENART_SETTLE();
                        continue;
                    }
                }
            }
            // Sample by sample: a lane of an earlier, smaller binade is halved
            // for each binade passed since, and adds its units where that is
            // clear; the rest takes AddLane.
            for (size_t j = 0; j < 8; ++j) {
                const double a = av[8 * g + j], b = bv[8 * g + j];
                Lane l;
                if (((big >> j) & 1) == 0) {
                    l = Lane{nv[j], fv[j], false};
                    for (double at = scale; at > sum.scale; at *= 0.5) l = Halved(l);
                    const double lr = RoundEven(l.fr);
                    const double lu = l.n + sum.scale + lr;
                    if (std::fabs(l.fr - lr) < kHalfWindow && sum.k + lu <= kTop) {
                        sum.k += lu;
                        continue;
                    }
                } else if (sum.scale != 0.0) {
                    l = LaneAt(a, b, sum.scale, sum.to16);
                }
                AddLane(sum, l, a, b);
            }
            PLENART_SETTLE();
        }
        i += 8 * groups;
    }
#undef PLENART_SETTLE
    sum.k += _mm512_reduce_add_pd(pending);
    for (; i < count; ++i) {
        unsigned char* at = p + i * kBytes;
        const double b = std::fabs(lanes.value(at));
        const double a = std::fabs(lanes.ride(at, gain));
        AddLane(sum, sum.scale != 0.0 ? LaneAt(a, b, sum.scale, sum.to16) : Lane{}, a, b);
    }
    return sum.scale != 0.0 ? sum.value() : 0.0;
}

// Whether any of count 32-bit floats at p is a NaN; quiet for every value.
PLENART_WIDE_TARGET bool AnyNan(const unsigned char* p, size_t count) {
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

bool HasAvx512() {
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return yes;
}

bool gWanted = true;

}  // namespace

bool Compressor::vectorised() { return gWanted && HasAvx512(); }

void Compressor::setVectorised(bool on) { gWanted = on; }

double Compressor::wideBlock(int16_t* s, size_t count) {
    return RideWide(reinterpret_cast<unsigned char*>(s), count, gain_, IntLanes<SampleType::Int16>(kPlain16));
}

double Compressor::wideBytes(unsigned char* p, size_t count) {
    switch (format_.type) {
        case SampleType::Int24: return RideWide(p, count, gain_, IntLanes<SampleType::Int24>(format_));
        case SampleType::Int32: return RideWide(p, count, gain_, IntLanes<SampleType::Int32>(format_));
        default:
            // A NaN makes the block sum NaN, which only the plain loop carries.
            if (AnyNan(p, count)) return ride::RideFloats<float>(p, count, gain_);
            return RideWide(p, count, gain_, FloatLanes{});
    }
}

#else

bool Compressor::vectorised() { return false; }

void Compressor::setVectorised(bool) {}

double Compressor::wideBlock(int16_t* s, size_t count) { return plainBlock(s, count); }

// Never taken: vectorised() is false.
double Compressor::wideBytes(unsigned char* p, size_t count) {
    switch (format_.type) {
        case SampleType::Int24: return ride::RideInts<SampleType::Int24>(p, count, format_, gain_);
        case SampleType::Int32: return ride::RideInts<SampleType::Int32>(p, count, format_, gain_);
        default: return ride::RideFloats<float>(p, count, gain_);
    }
}

#endif

}  // namespace plenart
