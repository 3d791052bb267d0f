#pragma once
// The exponential of the envelope's factors (tone.h: e_k = exp(a_k)) and of
// the multiplying step's split factors (tone_multiplying_step.h), of the
// program's own on x86-64, so that the program needs no C library of
// mathematics there: loading one costs every start about 0.14 ms
// (bench/NOTES.md).
//
// Domain: every double in [-708, 709], where exp is a normal double, and NaN,
// which gives NaN. Below -708 it gives 0 and above 709 +inf: no caller comes
// near either (the envelope's a_k lie in [-7.1, 0] for any note length above
// 0, in [-3.6, 0] for every duration the tables produce). Accuracy: within
// 1 ulp of the exact value everywhere in the domain, and rounded to nearest
// wherever the exact value is not within about 2^-15 of a place of a
// halfway point between two doubles: everywhere but at most about one
// argument in 16,000. The result is what the synthesis defines, not any library's: for
// every argument the program can pass it lies within 1 ulp of the C
// library's exp, and every tone keeps its samples (EnvelopeExpTest, the
// golden digests in tests/audio).
//
// How, in double alone, each operation rounded to nearest (no fused
// multiply-adds: the synthesis is built with -ffp-contract=off):
// x = (128 n + i) ln2/128 + r, |r| <= ln2/256 and a hair, with ln2/128 in
// two parts (a 32-bit head whose product with 128 n + i is exact, so that x
// less it is exact too, and the rest); then 2^(i/128) exp(r) as
// High + High r_head, exact, plus the small terms, from a table of
// 2^(i/128) in two parts (a 27-bit High, whose product with a 25-bit head of
// r is exact, and Low); exp(r) - 1 - r as r^2/2 + r^3 q(r), q's Taylor
// terms up to r^3/6!, whose truncation (r^7/7!) is below 2^-72; the large
// sum's rounding kept exactly, so that the result is rounded once, at the
// end; then scaled by 2^n, exact in the domain. About 2^-68 of the result in
// all before that rounding.
//
// On the other targets (AArch64, 64-bit RISC-V and s390x Linux, WebAssembly)
// the synthesis is defined with the C library's exp and shown exact with it
// (tone.cpp): EnvelopeExp is std::exp there, and libm stays linked.

#include <cmath>

#if defined(__x86_64__)
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#endif

namespace tonerender {

inline constexpr double EnvelopeExpLowest = -708.0;
inline constexpr double EnvelopeExpHighest = 709.0;

#if defined(__x86_64__)

namespace envelope_exp {

// 2^(i/128) = High[i] + Low[i] within 2^-80 relatively: the value rounded to
// 27 bits, and the rest rounded to double (worked out in decimal to 80
// digits; EnvelopeExpTest checks each against 2^i in binary128).
inline constexpr std::size_t Steps = 128;  // steps of ln2/128
inline constexpr std::array<double, Steps> High = {
    0x1.0000000000000p+0, 0x1.0163da8000000p+0, 0x1.02c9a40000000p+0, 0x1.04315e8000000p+0,
    0x1.059b0d4000000p+0, 0x1.0706b28000000p+0, 0x1.0874518000000p+0, 0x1.09e3ecc000000p+0,
    0x1.0b5586c000000p+0, 0x1.0cc922c000000p+0, 0x1.0e3ec34000000p+0, 0x1.0fb66b0000000p+0,
    0x1.11301d0000000p+0, 0x1.12abdc0000000p+0, 0x1.1429ab0000000p+0, 0x1.15a98c8000000p+0,
    0x1.172b83c000000p+0, 0x1.18af938000000p+0, 0x1.1a35bec000000p+0, 0x1.1bbe084000000p+0,
    0x1.1d48730000000p+0, 0x1.1ed5024000000p+0, 0x1.2063b88000000p+0, 0x1.21f4990000000p+0,
    0x1.2387a70000000p+0, 0x1.251ce50000000p+0, 0x1.26b4564000000p+0, 0x1.284dfe0000000p+0,
    0x1.29e9df4000000p+0, 0x1.2b87fd0000000p+0, 0x1.2d285a8000000p+0, 0x1.2ecafa8000000p+0,
    0x1.306fe0c000000p+0, 0x1.32170fc000000p+0, 0x1.33c08b4000000p+0, 0x1.356c560000000p+0,
    0x1.371a738000000p+0, 0x1.38cae6c000000p+0, 0x1.3a7db34000000p+0, 0x1.3c32dc4000000p+0,
    0x1.3dea64c000000p+0, 0x1.3fa4504000000p+0, 0x1.4160a20000000p+0, 0x1.431f5d8000000p+0,
    0x1.44e0860000000p+0, 0x1.46a41ec000000p+0, 0x1.486a2b4000000p+0, 0x1.4a32af0000000p+0,
    0x1.4bfdad4000000p+0, 0x1.4dcb298000000p+0, 0x1.4f9b278000000p+0, 0x1.516daa4000000p+0,
    0x1.5342b58000000p+0, 0x1.551a4cc000000p+0, 0x1.56f4738000000p+0, 0x1.58d12d4000000p+0,
    0x1.5ab07dc000000p+0, 0x1.5c9268c000000p+0, 0x1.5e76f14000000p+0, 0x1.605e1b8000000p+0,
    0x1.6247eb0000000p+0, 0x1.6434634000000p+0, 0x1.6623884000000p+0, 0x1.68155d4000000p+0,
    0x1.6a09e68000000p+0, 0x1.6c01274000000p+0, 0x1.6dfb23c000000p+0, 0x1.6ff7df8000000p+0,
    0x1.71f75e8000000p+0, 0x1.73f9a48000000p+0, 0x1.75feb58000000p+0, 0x1.7806950000000p+0,
    0x1.7a11474000000p+0, 0x1.7c1ed00000000p+0, 0x1.7e2f338000000p+0, 0x1.8042754000000p+0,
    0x1.8258998000000p+0, 0x1.8471a48000000p+0, 0x1.868d99c000000p+0, 0x1.88ac7d8000000p+0,
    0x1.8ace544000000p+0, 0x1.8cf3218000000p+0, 0x1.8f1ae98000000p+0, 0x1.9145b0c000000p+0,
    0x1.93737b0000000p+0, 0x1.95a44cc000000p+0, 0x1.97d82a0000000p+0, 0x1.9a0f170000000p+0,
    0x1.9c49184000000p+0, 0x1.9e86318000000p+0, 0x1.a0c667c000000p+0, 0x1.a309bec000000p+0,
    0x1.a5503b4000000p+0, 0x1.a799e14000000p+0, 0x1.a9e6b54000000p+0, 0x1.ac36bc0000000p+0,
    0x1.ae89f98000000p+0, 0x1.b0e0728000000p+0, 0x1.b33a2b8000000p+0, 0x1.b59728c000000p+0,
    0x1.b7f76f4000000p+0, 0x1.ba5b030000000p+0, 0x1.bcc1e90000000p+0, 0x1.bf2c25c000000p+0,
    0x1.c199bdc000000p+0, 0x1.c40ab60000000p+0, 0x1.c67f130000000p+0, 0x1.c8f6d94000000p+0,
    0x1.cb720dc000000p+0, 0x1.cdf0b54000000p+0, 0x1.d072d4c000000p+0, 0x1.d2f8708000000p+0,
    0x1.d5818dc000000p+0, 0x1.d80e318000000p+0, 0x1.da9e604000000p+0, 0x1.dd321f4000000p+0,
    0x1.dfc9734000000p+0, 0x1.e264614000000p+0, 0x1.e502ee8000000p+0, 0x1.e7a51fc000000p+0,
    0x1.ea4afa4000000p+0, 0x1.ecf482c000000p+0, 0x1.efa1bf0000000p+0, 0x1.f252b38000000p+0,
    0x1.f50765c000000p+0, 0x1.f7bfdac000000p+0, 0x1.fa7c180000000p+0, 0x1.fd3c22c000000p+0,
};
inline constexpr std::array<double, Steps> Low = {
    0.0,
    0x1.fb33356d84a67p-28,
    -0x1.887f9f1190835p-28,
    0x1.b9fe12f5ce3e7p-30,
    -0x1.d4f5178a30757p-29,
    0x1.ddf6ddc6dc404p-28,
    0x1.d66f20230d7c9p-30,
    -0x1.390c7cbade1fap-28,
    0x1.f3121ec531725p-29,
    -0x1.1b70117f091f5p-29,
    -0x1.2c2e5dfdf8bd2p-28,
    -0x1.2ce50dcdf6e22p-36,
    0x1.25b50a4ebbf1bp-32,
    0x1.b0c72fee4aeb5p-30,
    -0x1.56d2204cbefe7p-28,
    0x1.4b1ca24901aaep-29,
    0x1.f545eb737df23p-30,
    0x1.191bd3777ee17p-29,
    -0x1.2069158692ce1p-29,
    0x1.1734e6ac79cadp-34,
    0x1.68b9aa7805b80p-28,
    -0x1.0326e3477e601p-28,
    0x1.8a3358ee3bac1p-30,
    0x1.7ddc962552fd3p-28,
    -0x1.8a9dc7993e052p-28,
    -0x1.35670329f5521p-30,
    0x1.e27cdd257a673p-28,
    0x1.f5638096cf15dp-28,
    0x1.1fdee12c25d16p-28,
    0x1.b5b31ffbbd48dp-29,
    -0x1.1bfcf4bff6e2bp-28,
    0x1.3e2f5611ca0f4p-28,
    -0x1.ce48ead2172a6p-28,
    0x1.3360c4d4e73c7p-30,
    -0x1.9be900b36379fp-28,
    -0x1.b5803cdae772ep-30,
    -0x1.8aac6ab1d7560p-29,
    0x1.05d86585a9cb1p-28,
    0x1.cb3fedd437925p-29,
    -0x1.d8ae36f7ffc1cp-29,
    0x1.2342235b41224p-32,
    0x1.590037417ee03p-29,
    0x1.f72e29f84325cp-28,
    0x1.50a896dc70444p-28,
    0x1.8624b40c4dbd0p-30,
    0x1.1d005772512f4p-28,
    0x1.c13cd013c1a3bp-28,
    0x1.afa7bcce5b17ap-29,
    0x1.362a271d4397bp-28,
    0x1.fddd0d63b36efp-28,
    -0x1.62d35952cc275p-28,
    -0x1.3099be3eed0adp-28,
    -0x1.62b07e20f57c4p-28,
    -0x1.a26df13ad139ep-28,
    -0x1.4ad8259913500p-28,
    0x1.2f8ffa4a57857p-29,
    0x1.48542958c9301p-28,
    -0x1.a6b948fe3b4e4p-28,
    0x1.ad21486e9be4cp-28,
    0x1.76dc08b076f59p-28,
    0x1.d2ac258f87d03p-31,
    0x1.99863f8edf0e3p-29,
    -0x1.aadddb6ed8262p-28,
    0x1.32a5cc20715c9p-30,
    -0x1.80c4336f74d05p-28,
    0x1.0bdabeed76a9ap-28,
    0x1.9468bbc8838b3p-30,
    0x1.519483cf87e1bp-28,
    0x1.d8bee7ba46e1ep-29,
    0x1.4b02e77ab934ap-29,
    -0x1.bd98374091656p-28,
    -0x1.0d1604f328fecp-31,
    -0x1.4fe79282aefdcp-32,
    0x1.30c1327c49334p-28,
    -0x1.30b19defa2fd4p-28,
    0x1.f0d08db06f33bp-31,
    0x1.4cce128acf88bp-28,
    -0x1.dc385331ad094p-28,
    -0x1.76da26fe37c4ep-29,
    0x1.8a669966530bdp-28,
    -0x1.d55f24a4583aap-28,
    -0x1.4abb7410d55e3p-28,
    0x1.1577362b98274p-28,
    -0x1.b800e9dd6792ep-30,
    0x1.9b8bc9e8a0388p-29,
    -0x1.bd6f88b25be4bp-31,
    -0x1.0d8d83a30b6f8p-31,
    0x1.940f737462137p-29,
    -0x1.5c0f6fe383b95p-28,
    0x1.e323231824ca8p-28,
    -0x1.4435369aca4afp-29,
    0x1.28b4cd6305c7ep-30,
    -0x1.c1daa374bdbb7p-28,
    -0x1.9e994f21a409bp-29,
    0x1.79fdbf43eb244p-28,
    -0x1.606431f9234cbp-31,
    0x1.5ad3ad5e8734dp-28,
    0x1.8db66590842adp-28,
    0x1.3c57ebdaff43ap-30,
    0x1.e559398e38811p-28,
    -0x1.04a1b915584f8p-28,
    0x1.420c930819679p-29,
    0x1.2f074891ee83dp-30,
    -0x1.470fbbdfb947fp-31,
    0x1.85529c2220cb1p-28,
    -0x1.7c2c975903ef8p-39,
    -0x1.a82eb4b5dec80p-28,
    0x1.b9ed446b2f122p-34,
    0x1.df20d22a0797ap-29,
    0x1.5dc3f9c44f896p-28,
    -0x1.f8768472f0dd1p-28,
    0x1.b13e315bc2473p-33,
    0x1.f7490e4bb40b6p-29,
    -0x1.367c68447b063p-28,
    -0x1.266bd47b9ff2dp-31,
    -0x1.fc973f692d444p-29,
    -0x1.08c9428d2e6a8p-29,
    0x1.eb4251424ec3fp-29,
    -0x1.d30027630bb40p-30,
    -0x1.c59be5a55ba6cp-31,
    -0x1.5b6f267a708c6p-28,
    0x1.8e67f08db0313p-28,
    -0x1.9ea5d888e02dep-28,
    -0x1.288ad162f2d20p-29,
    -0x1.23757f3160f69p-29,
    0x1.9cbe138913b4cp-28,
    0x1.9e90d82e90a7ep-28,
    -0x1.c2383bda2916dp-30,
};

// ln2/128 = LnStepHigh + LnStepLow: a 32-bit head, whose product with any
// whole number of 17 bits (the domain's 128 n + i) is exact, and the rest
// to 53 bits, 85 bits in all.
inline constexpr double LnStepHigh = 0x1.62e42feep-8;
inline constexpr double LnStepLow = 0x1.a39ef35793c76p-40;
inline constexpr double StepsPerLn = 0x1.71547652b82fep+7;  // 128/ln2
// Added and taken away, each leaves the nearest multiple of a power of two:
// 1 for anything below 2^51 in magnitude, 2^-33 below 2^18 of that.
inline constexpr double WholeShift = 0x1.8p52;
inline constexpr double HeadShift = 0x1.8p19;

// The outside of the domain, and NaN: out of the way of the common path.
[[gnu::cold, gnu::noinline]] inline double Outside(double x) {
  if (std::isnan(x)) return x + x;  // quiet
  return x < 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
}

}  // namespace envelope_exp

inline double EnvelopeExp(double x) {
  using namespace envelope_exp;
  if (!(x >= EnvelopeExpLowest && x <= EnvelopeExpHighest)) [[unlikely]]
    return Outside(x);
  // The nearest whole number of x * 128/ln2, or one next to it at a halfway
  // point: |r| stays within ln2/256 and a hair.
  const double kd = (x * StepsPerLn + WholeShift) - WholeShift;
  const auto k = static_cast<std::int64_t>(kd);
  const auto i = static_cast<std::size_t>(k & static_cast<std::int64_t>(Steps - 1));
  const std::int64_t n = k >> 7;  // floor(k / 128)
  // r = head - rest. x - kd * LnStepHigh is exact: the product is, and it
  // lies within a factor of two of x, or is 0. rest is below 2^-23 and
  // rounds by 2^-76 at most.
  const double head = x - kd * LnStepHigh;
  const double rest = kd * LnStepLow;
  // head = top + bottom, top a multiple of 2^-33 below 2^-8 (25 bits), so
  // that High * top is exact; |bottom| <= 2^-34.
  const double top = (head + HeadShift) - HeadShift;
  const double bottom = head - top;
  // exp(r) - 1 - head = small: r^2/2 + r^3 q(r) - rest, at most 2^-17,
  // within 2^-70 from r in double (|r| <= 2^-8.5, within 2^-61).
  const double rd = head - rest;
  constexpr double C3 = 1.0 / 6.0;
  constexpr double C4 = 1.0 / 24.0;
  constexpr double C5 = 1.0 / 120.0;
  constexpr double C6 = 1.0 / 720.0;
  const double rd2 = rd * rd;
  const double q = (C3 + rd * C4) + rd2 * (C5 + rd * C6);
  const double small = (rd2 * 0.5 + rd2 * rd * q) - rest;
  // 2^(i/128) exp(r) = high + high top + [high (bottom + small) + low exp(r)]:
  // the bracket at most 2^-16, within 2^-69; the first sum's rounding kept
  // in `kept`, exactly (|high| >= |high top|).
  const double high = High[i];
  const double low = Low[i];
  const double product = high * top;
  const double sum = high + product;
  const double kept = product - (sum - high);
  const double bracket = (high * bottom + high * small) + (low + low * (head + small));
  const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);  // 2^n
  return (sum + (kept + bracket)) * scale;
}

#else

inline double EnvelopeExp(double x) { return std::exp(x); }

#endif

}  // namespace tonerender
