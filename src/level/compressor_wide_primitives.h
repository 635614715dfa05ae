// What the compressor's vector loop (compressor_wide_loop.inc) needs of a
// processor level. compressor_wide.cpp includes the loop once per level,
// inside that level's namespace, after defining there everything below; the
// loop's first lines check that each name is there with this signature.
// Only the primitives differ between levels, so the proofs of
// docs/exactness.md (lemmas C1 to C7) hold at each as long as every
// primitive keeps its promise here, in every lane and for every value the
// loop passes (NaN and infinities included, unless said otherwise).
//
// Lanes are doubles; a Mask holds one flag per lane. Every operation on V is
// lane by lane, rounded once to nearest (halves to even) as IEEE 754 says,
// and raises no floating-point exception beyond what that operation raises
// on its own (the exactness tests run with traps on).
//
// The level
//   PLENART_LEVEL_TARGET  a macro: the target attribute of the level's
//                         functions (cpu_level.h), put on every function of
//                         the loop that touches V or Mask.
//   V, Mask               the vector of kLanes doubles, and its flags.
//   size_t kLanes         4 or 8; kPlainSamples and the chunk of 1024 are
//                         multiples of it.
//   unsigned kAll         Bits() of a mask with every lane set.
//   size_t kInt24Reach    the bytes LoadInt24 reads from its address; at
//                         most 3 kLanes + 4.
//
// Arithmetic
//   V Set1(double), V Zero()         every lane that value.
//   V Add(V, V), Sub(V, V), Mul(V, V)
//   V MulAdd(V a, V b, V c)          a b + c, rounded once.
//   V NegMulAdd(V a, V b, V c)       c - a b, rounded once.
//   V Abs(V)                         the sign bit cleared (also of a NaN).
//   V Nearest(V), Floor(V)           to an integer, to nearest (halves to
//                                    even) or down; quiet.
//   V Inverse(V d)                   1 / d within 2^-52 of itself, for the
//                                    finite d >= 0.1 the loop passes
//                                    (lemma C5).
//   V Running(V x)                   lane i: x[0] + ... + x[i], added in
//                                    any order (exact wherever the loop
//                                    takes it, lemma C7).
//   void TwoSums(V x, V y, V& s, V& e)  x + y = s + e exactly, s = x + y.
//
// Comparisons (ordered: false for a NaN, except NotLt, which is true)
//   Mask Lt(V, V), Le(V, V), Ge(V, V), Eq(V, V), NotLt(V, V)
//   Mask LtIf(Mask m, V, V), LeIf(Mask m, V, V)   the same, within m only.
//   Mask MaskAnd(Mask, Mask), MaskOr(Mask, Mask)
//   unsigned Bits(Mask)              lane i's flag at bit i.
//   Mask MaskOf(unsigned)            the mask whose Bits() these are.
//   V Select(Mask m, V f, V t)       t in the lanes of m, f elsewhere.
//   V ZeroUnless(Mask m, V)          +0.0 outside m.
//   double Total(V), TotalIf(Mask, V)  the sum of the lanes (of m), in any
//                                      order (exact where taken, C7).
//
// Memory (Load and Store: 64-byte aligned doubles; the others any address)
//   V Load(const double*), void Store(double*, V)
//   V LoadInt16/LoadInt24/LoadInt32(const unsigned char* at, unsigned unused)
//       kLanes little-endian samples of that width from at, shifted right
//       (arithmetically) by their unused low bits, as doubles. LoadInt24
//       reads kInt24Reach bytes; the others exactly the samples.
//   template <SampleType T> void StoreInts(unsigned char* at, V t, unsigned unused)
//       kLanes samples of type T: the value in the low bits of each lane
//       (t = p + 1.5 2^52, lemma C2) shifted left by unused; writes exactly
//       the samples' bytes.
//   V LoadFloats(const unsigned char*)   kLanes 32-bit floats, widened.
//   V FloatsOf(V)                    the lanes rounded to floats, held in
//                                    the low half; quiet for values within
//                                    a float's range.
//   V WidenFloats(V)                 the floats FloatsOf holds, as doubles.
//   void StoreFloats(unsigned char*, V)  the floats FloatsOf holds.
//   Mask FarFromFloatHalves(V p)     lemma C3: p's bits below a float's 24,
//                                    less 2^28, plus 2, outside [0, 4].
//   bool AnyNan(const unsigned char* p, size_t count)  whether any of count
//                                    32-bit floats is a NaN; quiet.
//
// From compressor_wide.cpp, the same at every level: the lemmas' constants,
// Sum, Lane, LaneAt, Halved, AddLane and RoundEven.
#pragma once
