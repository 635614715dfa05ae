/*
 * Designs the K-weighting and true-peak filters for a sample rate and runs the meter's inner loops
 * over blocks of samples: converting packed 24-bit and 16-bit input to floats, weighting each lane
 * while summing its energy, and taking each lane's peak. Samples sit in rows of lanes, one row per
 * instant, rows a stride of floats apart, so one call filters many channels or stretches side by
 * side. The weighting keeps its filter memory in a WeighState that each call reads and writes
 * back, so consecutive row ranges continue one filter; energy and peak outputs are overwritten per
 * call, leaving the caller to add or compare them across calls. KernelsFor picks a table of plain,
 * AVX2 or AVX-512 versions, and the vector versions follow the plain loops' order of operations.
 */
#include "level/loudness_kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if PLENART_X86_VECTOR
#include <immintrin.h>

#include "level/packed24.h"
#endif

// The loops over lanes and taps unrolled, so that their sums stay in
// registers: GCC at -O2 would keep them in memory.
#define PLENART_UNROLL _Pragma("GCC unroll 24")

namespace plenart::loudness {

namespace {

// v rounded to 29 significant bits: its product with a float (24 bits) is
// exact in a double.
double To29Bits(double v) {
    // frexp gives v = m * 2^e with m in [0.5, 1), so v * 2^(29-e) lies in [2^28, 2^29) and
    // rounding it to an integer keeps 29 bits. Example: 1/3 gives e = -1, 357913941.33 rounds to
    // 357913941, scaled back by 2^-30. Zero gives e = 0 and stays zero.
    int e = 0;
    std::frexp(v, &e);
    return std::ldexp(std::nearbyint(std::ldexp(v, 29 - e)), e - 29);
}

}  // namespace

// Both sections are bilinear-transform biquads with the frequency prewarped by tan(pi f0 / fs), so
// their corners stay put at any rate.
KWeighting DesignKWeighting(uint32_t rate) {
    using std::numbers::pi;
    const double fs = rate;
    KWeighting k{};
    {
        // The head's acoustic effect: +4 dB above about 1.7 kHz.
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double w = std::tan(pi * f0 / fs);
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + w / q + w * w;
        // Only the numerator is rounded to 29 bits, since only b times a sample must be exact; the
        // feedback products with y are rounded anyway.
        k.shelf = {To29Bits((vh + vb * w / q + w * w) / a0), To29Bits(2.0 * (w * w - vh) / a0),
                   To29Bits((vh - vb * w / q + w * w) / a0), 2.0 * (w * w - 1.0) / a0, (1.0 - w / q + w * w) / a0};
    }
    {
        // The revised low-frequency B curve: a second-order high pass.
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        auto a0At = [&](double r) {
            const double w = std::tan(pi * f0 / r);
            return 1.0 + w / q + w * w;
        };
        const double w = std::tan(pi * f0 / fs);
        const double a0 = a0At(fs);
        // Exactly 1 at 48 kHz, where the numerator is (1, -2, 1).
        const double g = a0At(48000.0) / a0;
        // The numerator is kept as (1, -2, 1) so that the weighting multiplies by nothing but 2,
        // which is exact; the true filter is g times this.
        k.highPass = {1.0, -2.0, 1.0, 2.0 * (w * w - 1.0) / a0, (1.0 - w / q + w * w) / a0};
        // Scaling the output by g scales its square by g^2, so the dropped gain is put back once
        // on each energy sum instead of on every sample.
        k.energyScale = g * g;
    }
    return k;
}

TruePeakFilter DesignTruePeak(uint32_t rate) {
    using std::numbers::pi;
    TruePeakFilter f;
    // Example: 44100 Hz gives 4 (12 taps in each of 3 phases), 96000 gives 2 (24 taps, 1 phase);
    // from 192000 up the filter is not designed and the kernels take the plain sample peak.
    f.factor = rate < 96000 ? 4 : rate < 192000 ? 2 : 1;
    if (f.factor == 1) return f;
    constexpr int kLength = 49;
    const auto factor = static_cast<int>(f.factor);
    f.phases = f.factor - 1;
    f.taps = (kLength - 1) / f.factor;
    double coefficients[3][24] = {};
    // A 49-tap sinc with its zeros every factor samples, shaped by a Hann window that is zero at
    // both ends, centred on j = 24.
    for (int j = 0; j < kLength; ++j) {
        const double m = j - (kLength - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > 1e-6) c = std::sin(m * pi / factor) / (m * pi / factor);
        c *= 0.5 * (1.0 - std::cos(2.0 * pi * j / (kLength - 1)));
        // Zero at the window's ends and at the sinc's zeros, which hold
        // every coefficient of the phase on the samples but its centre.
        if (std::fabs(c) <= 1e-6 || j % factor == 0) continue;
        // Coefficient j lands in phase j % factor - 1 at tap j / factor, tap t meaning the row t
        // back. Example with factor 4: j = 25 goes to phase 0, tap 6; j = 26 to phase 1, tap 6.
        f.c[j % factor - 1][j / factor] = static_cast<float>(c);
        coefficients[j % factor - 1][j / factor] = c;
    }
    // The middle phase is symmetric: its taps t and taps-1-t come from j and 48-j, which share
    // |m|, so middle holds only the first half and each entry multiplies a pair of rows summed.
    const unsigned half = f.taps / 2;
    const unsigned middle = f.phases / 2;
    for (unsigned t = 0; t < half; ++t) f.middle[t] = static_cast<float>(coefficients[middle][t]);
    // With factor 4, phase 2 is phase 0 reversed (again j and 48-j), so for outputs p0 and p2 the
    // pairs x[t], x[11-t] give p0 + p2 through pairSum and p0 - p2 through pairDiff.
    if (f.factor == 4)
        for (unsigned t = 0; t < half; ++t) {
            f.pairSum[t] = static_cast<float>(coefficients[0][t] + coefficients[0][f.taps - 1 - t]);
            f.pairDiff[t] = static_cast<float>(coefficients[0][t] - coefficients[0][f.taps - 1 - t]);
        }
    return f;
}

namespace {

void Load24Plain(const unsigned char* p, size_t count, float* out) {
    for (size_t i = 0; i < count; ++i, p += 3) {
        // The three little-endian bytes fill the top 24 bits of a word, so the sign bit of the
        // sample is the word's sign bit; times 2^-31, bytes 00 00 80 give -1.0 and FF FF 7F give 1
        // - 2^-23, both exact in a float.
        const auto u = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                       static_cast<uint32_t>(p[2]) << 24;
        out[i] = static_cast<float>(static_cast<int32_t>(u)) * 0x1p-31f;
    }
}

void Turn16Plain(const int16_t* const* from, unsigned segments, unsigned channels, size_t rows, size_t lanes,
                 float* to) {
    // Segment s fills lanes s*channels up to s*channels+channels-1 of each row; rows are lanes
    // floats apart, so segments times channels must not exceed lanes.
    for (unsigned s = 0; s < segments; ++s) {
        const int16_t* f = from[s];
        float* t = to + s * channels;
        for (size_t k = 0; k < rows; ++k, f += channels, t += lanes)
            for (unsigned c = 0; c < channels; ++c) t[c] = static_cast<float>(f[c]) * (1.0f / 32768.0f);
    }
}

// The plain loops run over the lanes innermost, so that a compiler can
// still put them into whatever vectors the processor has. The order of
// operations is the meter's definition: each step rounds once, and the
// products b x and 2 y are exact (KWeighting), so the vector loops may fuse
// them with the sum that follows and still give these bits. The high pass
// runs without its gain (z here is its output over g).
void WeighPlain(const float* rows, size_t stride, size_t begin, size_t end, const KWeighting& k, WeighState& st,
                double* energy) {
    const Biquad& a = k.shelf;
    const Biquad& h = k.highPass;
    double s0[kLaneBlock], s1[kLaneBlock], s2[kLaneBlock], s3[kLaneBlock], e[kLaneBlock];
    for (size_t l = 0; l < kLaneBlock; ++l) {
        s0[l] = st.s[0][l];
        s1[l] = st.s[1][l];
        s2[l] = st.s[2][l];
        s3[l] = st.s[3][l];
        e[l] = 0.0;
    }
    // The state is copied into locals and written back after the range, so a later call over the
    // next rows continues the same filters.
    for (size_t i = begin; i < end; ++i) {
        const float* r = rows + i * stride;
        for (size_t l = 0; l < kLaneBlock; ++l) {
            const double x = r[l];
            // Transposed direct form: s0 and s1 carry the shelf's memory, s2 and s3 the high
            // pass's.
            const double y = a.b0 * x + s0[l];
            s0[l] = (a.b1 * x + s1[l]) - a.a1 * y;
            s1[l] = a.b2 * x - a.a2 * y;
            const double z = y + s2[l];
            s2[l] = (s3[l] - 2.0 * y) - h.a1 * z;
            s3[l] = y - h.a2 * z;
            e[l] += z * z;
        }
    }
    for (size_t l = 0; l < kLaneBlock; ++l) {
        st.s[0][l] = s0[l];
        st.s[1][l] = s1[l];
        st.s[2][l] = s2[l];
        st.s[3][l] = s3[l];
        // energy receives this range's sum alone, not a running total.
        energy[l] = e[l] * k.energyScale;
    }
}

// The folded filter, as the vector loops have it (see TruePeakFilter), four
// lanes at a time so that the sums stay in registers.
template <unsigned Taps>
void PeakPlainOf(const float* rows, size_t stride, size_t begin, size_t end, const TruePeakFilter& f, float* peak) {
    constexpr size_t kGroup = 4;
    constexpr unsigned kHalf = Taps / 2;
    // Each group of four lanes runs over every row before the next group begins.
    for (size_t g = 0; g < kLaneBlock; g += kGroup) {
        float pk[kGroup] = {};
        for (size_t i = begin; i < end; ++i) {
            const float* r = rows + i * stride + g;
            float mid[kGroup] = {}, sum[kGroup] = {}, diff[kGroup] = {};
            PLENART_UNROLL
            for (unsigned t = 0; t < kHalf; ++t) {
                // Rows up to Taps-1 before each row i are read, so the buffer must hold that much
                // history before begin.
                const float* a = r - static_cast<std::ptrdiff_t>(t * stride);
                const float* b = r - static_cast<std::ptrdiff_t>((Taps - 1 - t) * stride);
                for (size_t l = 0; l < kGroup; ++l) {
                    mid[l] += f.middle[t] * (a[l] + b[l]);
                    if constexpr (Taps == 12) {
                        sum[l] += f.pairSum[t] * (a[l] + b[l]);
                        diff[l] += f.pairDiff[t] * (a[l] - b[l]);
                    }
                }
            }
            for (size_t l = 0; l < kGroup; ++l) {
                // For the two outer phases, max(|p0|, |p2|) = (|p0+p2| + |p0-p2|) / 2; example: p0
                // = 3, p2 = -1 gives (2 + 4) / 2 = 3. With 24 taps sum and diff stay zero and only
                // the middle phase counts.
                const float between = std::max(std::fabs(mid[l]), 0.5f * (std::fabs(sum[l]) + std::fabs(diff[l])));
                // The row's own sample counts too, standing for the phase whose only nonzero
                // coefficient is the centre.
                pk[l] = std::max(pk[l], std::max(std::fabs(r[l]), between));
            }
        }
        for (size_t l = 0; l < kGroup; ++l) peak[g + l] = pk[l];
    }
}

void PeakPlain(const float* rows, size_t stride, size_t begin, size_t end, const TruePeakFilter& f, float* peak) {
    if (f.factor == 4) return PeakPlainOf<12>(rows, stride, begin, end, f, peak);
    if (f.factor == 2) return PeakPlainOf<24>(rows, stride, begin, end, f, peak);
    // With Taps 0 the tap loop never runs and between is zero, so only sample magnitudes count.
    return PeakPlainOf<0>(rows, stride, begin, end, f, peak);
}

#if PLENART_X86_VECTOR

PLENART_VECTOR_WARNINGS_OFF

#define PLENART_AVX512 PLENART_TARGET_AVX512
#define PLENART_AVX2 PLENART_TARGET_AVX2

// One row of the weighting on a vector of lanes, in WeighPlain's order:
// P is _mm512 or _mm256. The products fused are the exact ones.
#define PLENART_OP(P, name) P##_##name##_pd
#define PLENART_WEIGH_ROW(P, x, s0, s1, s2, s3, e)                                                        \
    do {                                                                                                  \
        const auto y = PLENART_OP(P, fmadd)(b0, (x), (s0));                                               \
        (s0) = PLENART_OP(P, sub)(PLENART_OP(P, fmadd)(b1, (x), (s1)), PLENART_OP(P, mul)(a1, y));         \
        (s1) = PLENART_OP(P, fmsub)(b2, (x), PLENART_OP(P, mul)(a2, y));                                  \
        const auto z = PLENART_OP(P, add)(y, (s2));                                                       \
        (s2) = PLENART_OP(P, sub)(PLENART_OP(P, fnmadd)(two, y, (s3)), PLENART_OP(P, mul)(h1, z));         \
        (s3) = PLENART_OP(P, sub)(y, PLENART_OP(P, mul)(h2, z));                                          \
        (e) = PLENART_OP(P, add)((e), PLENART_OP(P, mul)(z, z));                                          \
    } while (0)

PLENART_AVX512 void WeighAvx512(const float* rows, size_t stride, size_t begin, size_t end, const KWeighting& k,
                                WeighState& st, double* energy) {
    // Sixteen lanes per row, as two vectors of eight doubles.
    const __m512d b0 = _mm512_set1_pd(k.shelf.b0), b1 = _mm512_set1_pd(k.shelf.b1), b2 = _mm512_set1_pd(k.shelf.b2);
    const __m512d a1 = _mm512_set1_pd(k.shelf.a1), a2 = _mm512_set1_pd(k.shelf.a2);
    const __m512d h1 = _mm512_set1_pd(k.highPass.a1), h2 = _mm512_set1_pd(k.highPass.a2);
    const __m512d two = _mm512_set1_pd(2.0);
    __m512d s[4][2];
    for (int j = 0; j < 4; ++j)
        for (int half = 0; half < 2; ++half) s[j][half] = _mm512_loadu_pd(st.s[j] + 8 * half);
    __m512d e[2] = {_mm512_setzero_pd(), _mm512_setzero_pd()};
    for (size_t i = begin; i < end; ++i) {
        const __m512 x = _mm512_loadu_ps(rows + i * stride);
        // The low eight floats and the high eight, each widened to doubles exactly.
        const __m512d xs[2] = {_mm512_cvtps_pd(_mm512_castps512_ps256(x)),
                               _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1)))};
        PLENART_UNROLL
        for (int half = 0; half < 2; ++half)
            PLENART_WEIGH_ROW(_mm512, xs[half], s[0][half], s[1][half], s[2][half], s[3][half], e[half]);
    }
    for (int j = 0; j < 4; ++j)
        for (int half = 0; half < 2; ++half) _mm512_storeu_pd(st.s[j] + 8 * half, s[j][half]);
    const __m512d scale = _mm512_set1_pd(k.energyScale);
    // As in WeighPlain, each call overwrites energy with its own range's sum times energyScale.
    _mm512_storeu_pd(energy, _mm512_mul_pd(e[0], scale));
    _mm512_storeu_pd(energy + 8, _mm512_mul_pd(e[1], scale));
}

PLENART_AVX2 void WeighAvx2(const float* rows, size_t stride, size_t begin, size_t end, const KWeighting& k,
                            WeighState& st, double* energy) {
    const __m256d b0 = _mm256_set1_pd(k.shelf.b0), b1 = _mm256_set1_pd(k.shelf.b1), b2 = _mm256_set1_pd(k.shelf.b2);
    const __m256d a1 = _mm256_set1_pd(k.shelf.a1), a2 = _mm256_set1_pd(k.shelf.a2);
    const __m256d h1 = _mm256_set1_pd(k.highPass.a1), h2 = _mm256_set1_pd(k.highPass.a2);
    const __m256d two = _mm256_set1_pd(2.0);
    // Sixteen lanes as four vectors of four doubles, for each of the four state values.
    __m256d s[4][4];
    for (int j = 0; j < 4; ++j)
        for (int q = 0; q < 4; ++q) s[j][q] = _mm256_loadu_pd(st.s[j] + 4 * q);
    __m256d e[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    for (size_t i = begin; i < end; ++i) {
        const float* r = rows + i * stride;
        PLENART_UNROLL
        for (int q = 0; q < 4; ++q) {
            const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(r + 4 * q));
            PLENART_WEIGH_ROW(_mm256, x, s[0][q], s[1][q], s[2][q], s[3][q], e[q]);
        }
    }
    for (int j = 0; j < 4; ++j)
        for (int q = 0; q < 4; ++q) _mm256_storeu_pd(st.s[j] + 4 * q, s[j][q]);
    const __m256d scale = _mm256_set1_pd(k.energyScale);
    for (int q = 0; q < 4; ++q) _mm256_storeu_pd(energy + 4 * q, _mm256_mul_pd(e[q], scale));
}

// Four samples from each 16 bytes, of which the last four are not used: the
// loop stops where fewer than 16 bytes are left.
PLENART_AVX2 void Load24Avx2(const unsigned char* p, size_t count, float* out) {
    const __m256 scale = _mm256_set1_ps(0x1p-31f);
    size_t i = 0;
    // Each step takes eight samples by two loads of 16 bytes at 3i and 3i+12, the second reaching
    // byte 3i+27, hence the 28 bytes it needs. Example: 10 samples (30 bytes) make one step and
    // leave 2; 8 samples make none.
    for (; 3 * i + 28 <= 3 * count; i += 8) {
        const __m256i v = _mm256_set_m128i(packed24::Load(p + 3 * i + 12), packed24::Load(p + 3 * i));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_cvtepi32_ps(v), scale));
    }
    // The tail, fewer than ten samples, goes through the plain loop with the same scale.
    Load24Plain(p + 3 * i, count - i, out + i);
}

// Eight stretches of stereo frames, eight rows at a time: each frame is one
// 32-bit word, so an 8 x 8 transpose of words turns eight frames of each
// stretch into eight rows of sixteen lanes, still 16-bit.
struct Rows8 {
    __m256i row[8];
};

PLENART_AVX2 inline Rows8 Transpose8Frames(const int16_t* const* from, size_t k) {
    __m256i r[8], t[8], u[8];
    PLENART_UNROLL
    for (int s = 0; s < 8; ++s) r[s] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from[s] + 2 * k));
    PLENART_UNROLL
    for (int s = 0; s < 8; s += 2) {
        // Pairs of segments interleaved word by word within each 128-bit half.
        t[s] = _mm256_unpacklo_epi32(r[s], r[s + 1]);
        t[s + 1] = _mm256_unpackhi_epi32(r[s], r[s + 1]);
    }
    PLENART_UNROLL
    for (int g = 0; g < 8; g += 4) {
        // Now each 128-bit half holds one frame from four segments.
        u[g] = _mm256_unpacklo_epi64(t[g], t[g + 2]);
        u[g + 1] = _mm256_unpackhi_epi64(t[g], t[g + 2]);
        u[g + 2] = _mm256_unpacklo_epi64(t[g + 1], t[g + 3]);
        u[g + 3] = _mm256_unpackhi_epi64(t[g + 1], t[g + 3]);
    }
    Rows8 out;
    PLENART_UNROLL
    for (int j = 0; j < 4; ++j) {
        // 0x20 joins the low halves, 0x31 the high halves: row j becomes frame k+j and row j+4
        // frame k+j+4, across all eight segments in Turn16Plain's lane order.
        out.row[j] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x20);
        out.row[j + 4] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x31);
    }
    return out;
}

PLENART_AVX512 void Turn16Avx512(const int16_t* const* from, unsigned segments, unsigned channels, size_t rows,
                                 size_t lanes, float* to) {
    // Only eight stereo segments in a block of lanes take the transpose; any other layout goes
    // through the plain loop.
    if (channels != 2 || segments != 8 || lanes != kLaneBlock) return Turn16Plain(from, segments, channels, rows, lanes, to);
    const __m512 scale = _mm512_set1_ps(1.0f / 32768.0f);
    size_t k = 0;
    // int16 to int32 to float and the scale by 2^-15 are all exact, so these rows equal
    // Turn16Plain's.
    for (; k + 8 <= rows; k += 8) {
        const Rows8 r = Transpose8Frames(from, k);
        PLENART_UNROLL
        for (int j = 0; j < 8; ++j)
            _mm512_storeu_ps(to + (k + j) * lanes,
                             _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(r.row[j])), scale));
    }
    const int16_t* rest[8];
    for (int s = 0; s < 8; ++s) rest[s] = from[s] + 2 * k;
    // The last rows fewer than eight, from frame k of each segment on.
    Turn16Plain(rest, segments, channels, rows - k, lanes, to + k * lanes);
}

PLENART_AVX2 void Turn16Avx2(const int16_t* const* from, unsigned segments, unsigned channels, size_t rows,
                             size_t lanes, float* to) {
    if (channels != 2 || segments != 8 || lanes != kLaneBlock) return Turn16Plain(from, segments, channels, rows, lanes, to);
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    size_t k = 0;
    for (; k + 8 <= rows; k += 8) {
        const Rows8 r = Transpose8Frames(from, k);
        PLENART_UNROLL
        for (int j = 0; j < 8; ++j) {
            const __m256i lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(r.row[j]));
            const __m256i hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(r.row[j], 1));
            _mm256_storeu_ps(to + (k + j) * lanes, _mm256_mul_ps(_mm256_cvtepi32_ps(lo), scale));
            _mm256_storeu_ps(to + (k + j) * lanes + 8, _mm256_mul_ps(_mm256_cvtepi32_ps(hi), scale));
        }
    }
    const int16_t* rest[8];
    for (int s = 0; s < 8; ++s) rest[s] = from[s] + 2 * k;
    Turn16Plain(rest, segments, channels, rows - k, lanes, to + k * lanes);
}

// The folded filter (see TruePeakFilter); Taps known when compiled, so that
// the looked-back rows stay in registers.
template <int Taps>
PLENART_AVX512 void PeakAvx512Of(const float* rows, size_t stride, size_t begin, size_t end, const TruePeakFilter& f,
                                 float* peak) {
    constexpr int kHalf = Taps / 2;
    const __m512 half = _mm512_set1_ps(0.5f);
    __m512 pk = _mm512_setzero_ps();
    for (size_t i = begin; i < end; ++i) {
        const float* r = rows + i * stride;
        // All Taps looked-back rows are loaded first: row i back to row i - (Taps-1).
        __m512 x[Taps];
        PLENART_UNROLL
        for (int t = 0; t < Taps; ++t) x[t] = _mm512_loadu_ps(r - static_cast<std::ptrdiff_t>(t * stride));
        // The sums start from their first products, not from 0 + them: the
        // same values but for a zero's sign, which the magnitudes drop.
        const __m512 y0 = _mm512_add_ps(x[0], x[Taps - 1]), d0 = _mm512_sub_ps(x[0], x[Taps - 1]);
        (void)d0;
        __m512 mid = _mm512_mul_ps(_mm512_set1_ps(f.middle[0]), y0), sum = _mm512_setzero_ps(), diff = sum;
        if constexpr (Taps == 12) {
            sum = _mm512_mul_ps(_mm512_set1_ps(f.pairSum[0]), y0);
            diff = _mm512_mul_ps(_mm512_set1_ps(f.pairDiff[0]), d0);
        }
        PLENART_UNROLL
        for (int t = 1; t < kHalf; ++t) {
            const __m512 y = _mm512_add_ps(x[t], x[Taps - 1 - t]);
            mid = _mm512_add_ps(mid, _mm512_mul_ps(_mm512_set1_ps(f.middle[t]), y));
            if constexpr (Taps == 12) {
                const __m512 d = _mm512_sub_ps(x[t], x[Taps - 1 - t]);
                sum = _mm512_add_ps(sum, _mm512_mul_ps(_mm512_set1_ps(f.pairSum[t]), y));
                diff = _mm512_add_ps(diff, _mm512_mul_ps(_mm512_set1_ps(f.pairDiff[t]), d));
            }
        }
        // std::max(a, b) is max_ps(b, a), NaN and all: PeakPlainOf's order.
        const __m512 between =
            _mm512_max_ps(_mm512_mul_ps(half, _mm512_add_ps(_mm512_abs_ps(sum), _mm512_abs_ps(diff))), _mm512_abs_ps(mid));
        // pk starts at zero each call, so peak holds this range's maxima only.
        pk = _mm512_max_ps(_mm512_max_ps(between, _mm512_abs_ps(x[0])), pk);
    }
    _mm512_storeu_ps(peak, pk);
}

// The factor 1 case: no oversampling, only sample magnitudes.
PLENART_AVX512 void SamplePeakAvx512(const float* rows, size_t stride, size_t begin, size_t end, float* peak) {
    __m512 pk = _mm512_setzero_ps();
    for (size_t i = begin; i < end; ++i) pk = _mm512_max_ps(pk, _mm512_abs_ps(_mm512_loadu_ps(rows + i * stride)));
    _mm512_storeu_ps(peak, pk);
}

PLENART_AVX512 void PeakAvx512(const float* rows, size_t stride, size_t begin, size_t end, const TruePeakFilter& f,
                               float* peak) {
    if (f.factor == 4) return PeakAvx512Of<12>(rows, stride, begin, end, f, peak);
    if (f.factor == 2) return PeakAvx512Of<24>(rows, stride, begin, end, f, peak);
    return SamplePeakAvx512(rows, stride, begin, end, peak);
}

// Clearing the sign bit with -0.0 as a mask gives the magnitude.
PLENART_AVX2 inline __m256 Abs(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }

template <int Taps>
PLENART_AVX2 void PeakAvx2Of(const float* rows, size_t stride, size_t begin, size_t end, const TruePeakFilter& f,
                             float* peak) {
    constexpr int kHalf = Taps / 2;
    const __m256 half = _mm256_set1_ps(0.5f);
    // Lanes 0 to 7, then 8 to 15, each over every row; unlike PeakAvx512Of, each looked-back row
    // is loaded only when its pair is taken.
    for (int lanes = 0; lanes < 2; ++lanes) {
        const float* column = rows + 8 * lanes;
        __m256 pk = _mm256_setzero_ps();
        for (size_t i = begin; i < end; ++i) {
            const float* r = column + i * stride;
            // As in PeakAvx512Of, the sums start from their first products.
            const __m256 a0 = _mm256_loadu_ps(r), b0 = _mm256_loadu_ps(r - static_cast<std::ptrdiff_t>((Taps - 1) * stride));
            const __m256 y0 = _mm256_add_ps(a0, b0);
            __m256 mid = _mm256_mul_ps(_mm256_set1_ps(f.middle[0]), y0), sum = _mm256_setzero_ps(), diff = sum;
            if constexpr (Taps == 12) {
                sum = _mm256_mul_ps(_mm256_set1_ps(f.pairSum[0]), y0);
                diff = _mm256_mul_ps(_mm256_set1_ps(f.pairDiff[0]), _mm256_sub_ps(a0, b0));
            }
            PLENART_UNROLL
            for (int t = 1; t < kHalf; ++t) {
                const __m256 a = _mm256_loadu_ps(r - static_cast<std::ptrdiff_t>(t * stride));
                const __m256 b = _mm256_loadu_ps(r - static_cast<std::ptrdiff_t>((Taps - 1 - t) * stride));
                const __m256 y = _mm256_add_ps(a, b);
                mid = _mm256_add_ps(mid, _mm256_mul_ps(_mm256_set1_ps(f.middle[t]), y));
                if constexpr (Taps == 12) {
                    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(f.pairSum[t]), y));
                    diff = _mm256_add_ps(diff, _mm256_mul_ps(_mm256_set1_ps(f.pairDiff[t]), _mm256_sub_ps(a, b)));
                }
            }
            // PeakPlainOf's order of maxima (see PeakAvx512Of).
            const __m256 between = _mm256_max_ps(_mm256_mul_ps(half, _mm256_add_ps(Abs(sum), Abs(diff))), Abs(mid));
            pk = _mm256_max_ps(_mm256_max_ps(between, Abs(_mm256_loadu_ps(r))), pk);
        }
        _mm256_storeu_ps(peak + 8 * lanes, pk);
    }
}

PLENART_AVX2 void PeakAvx2(const float* rows, size_t stride, size_t begin, size_t end, const TruePeakFilter& f,
                           float* peak) {
    if (f.factor == 4) return PeakAvx2Of<12>(rows, stride, begin, end, f, peak);
    if (f.factor == 2) return PeakAvx2Of<24>(rows, stride, begin, end, f, peak);
    // Sample peak, as SamplePeakAvx512 does with one vector.
    for (int lanes = 0; lanes < 2; ++lanes) {
        __m256 pk = _mm256_setzero_ps();
        for (size_t i = begin; i < end; ++i) pk = _mm256_max_ps(pk, Abs(_mm256_loadu_ps(rows + 8 * lanes + i * stride)));
        _mm256_storeu_ps(peak + 8 * lanes, pk);
    }
}

PLENART_VECTOR_WARNINGS_ON
#endif

}  // namespace

Kernels KernelsFor(CpuLevel level) {
#if PLENART_X86_VECTOR
    // No AVX-512 loader exists for 24-bit samples, so that level uses the AVX2 one.
    if (level == CpuLevel::Avx512) return {Load24Avx2, Turn16Avx512, WeighAvx512, PeakAvx512};
    if (level == CpuLevel::Avx2) return {Load24Avx2, Turn16Avx2, WeighAvx2, PeakAvx2};
#else
    (void)level;
#endif
    // Any other level, and every build without x86 vectors, gets the plain loops.
    return {Load24Plain, Turn16Plain, WeighPlain, PeakPlain};
}

}  // namespace plenart::loudness
