// Decoded samples made grey (grey_rows.h): every form is brought to the
// 16-bit scale, made luminance, composited over white, and rounded once to 8
// bits. 8-bit grey and RGB without alpha, the forms nearly every page comes
// in, have loops of their own that give the same bytes.
#include "image/grey_rows.h"

#include <cstring>

#include "image/simd.h"

namespace {

// L* (8-bit, 0 to 100 as 0 to 255) as the sRGB grey of that lightness: a
// neutral Lab page reads as the same page stored in RGB. Worked out once
// from the CIE formulas; a table keeps the per-pixel work in integers.
constexpr uint8_t kLightnessGrey[256] = {
    0,   1,   3,   4,   6,   7,   9,   10,  11,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  22,  23,  24,
    25,  26,  26,  27,  28,  29,  29,  30,  31,  32,  33,  33,  34,  35,  36,  37,  37,  38,  39,  40,  41,  42,
    42,  43,  44,  45,  46,  47,  47,  48,  49,  50,  51,  52,  53,  53,  54,  55,  56,  57,  58,  59,  60,  60,
    61,  62,  63,  64,  65,  66,  67,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  77,  78,  79,  80,
    81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101,
    102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 114, 115, 116, 117, 118, 119, 120, 121, 122,
    123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 143, 144, 145,
    146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167,
    168, 169, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 188, 189, 190, 191,
    192, 193, 194, 195, 196, 197, 198, 199, 200, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 213, 214, 215,
    216, 217, 218, 219, 220, 221, 222, 224, 225, 226, 227, 228, 229, 230, 231, 232, 234, 235, 236, 237, 238, 239,
    240, 241, 243, 244, 245, 246, 247, 248, 249, 250, 252, 253, 254, 255};

constexpr uint32_t kFull = 65535;  // white on the 16-bit scale

// Sample `index` of a row of `bits`-bit samples, as stored.
uint32_t sampleAt(const uint8_t* row, uint64_t index, uint16_t bits) {
  if (bits == 8) return row[index];
  if (bits == 16) {
    uint16_t v;
    std::memcpy(&v, row + 2 * index, sizeof v);
    return v;
  }
  const uint64_t bit = index * bits;
  const uint32_t shift = 8u - bits - static_cast<uint32_t>(bit & 7);
  return (uint32_t{row[bit >> 3]} >> shift) & ((1u << bits) - 1);
}

// A sample on the 16-bit scale: its maximum becomes 65535 exactly.
uint32_t to16(uint32_t v, uint16_t bits) {
  switch (bits) {
    case 1:
      return v * 65535;
    case 2:
      return v * 21845;
    case 4:
      return v * 4369;
    case 8:
      return v * 257;
    default:
      return v;
  }
}

uint8_t to8(uint32_t v16) { return static_cast<uint8_t>((v16 * 255 + 32767) / kFull); }

// The luminance of 8-bit RGB, rounded to 8 bits: n / 1000 for n = 299 R +
// 587 G + 114 B + 500 (at most 255,500) as (n / 8) / 125, and that as a
// multiply and a shift, exact for every n / 8 up to 31,937 and inside 32
// bits, so that the compiler runs many pixels at a time.
uint8_t rgb8Grey(uint32_t red, uint32_t green, uint32_t blue) {
  const uint32_t eighths = (kRedWeight * red + kGreenWeight * green + kBlueWeight * blue + 500) >> 3;
  return static_cast<uint8_t>(eighths * 33555 >> 22);
}

// What the pixel's colour samples make, on the 16-bit scale, before alpha.
uint32_t luminance16(const SampleForm& form, const uint8_t* const* planes, uint32_t x) {
  auto sample = [&](uint16_t s) {
    return form.planar ? sampleAt(planes[s], x, form.bits)
                       : sampleAt(planes[0], uint64_t{x} * form.samples + s, form.bits);
  };
  switch (form.colour) {
    case SampleColour::Grey: {
      const uint32_t v = to16(sample(0), form.bits);
      return form.whiteIsZero ? kFull - v : v;
    }
    case SampleColour::Palette:
      return form.paletteLuminance[sample(0) & 0xff];
    case SampleColour::Rgb:
      return rgbLuminance16(to16(sample(0), form.bits), to16(sample(1), form.bits), to16(sample(2), form.bits));
    case SampleColour::Cmyk: {
      // Inks over white paper, as libtiff's own CMYK rendering takes them:
      // each channel is what its ink and the black ink leave of the paper.
      const uint64_t paper = kFull - to16(sample(3), form.bits);
      const auto left = [&](uint16_t s) {
        return static_cast<uint32_t>((kFull - to16(sample(s), form.bits)) * paper / kFull);
      };
      return rgbLuminance16(left(0), left(1), left(2));
    }
    case SampleColour::Lab: {
      const uint32_t lightness = form.bits == 16 ? sample(0) >> 8 : sample(0);
      return kLightnessGrey[lightness] * 257u;
    }
  }
  return kFull;
}

void genericRow(const SampleForm& form, const uint8_t* const* planes, uint32_t width, uint8_t* out) {
  for (uint32_t x = 0; x < width; ++x) {
    uint32_t v = luminance16(form, planes, x);
    if (form.alpha != AlphaKind::None) {
      const uint32_t a = to16(form.planar ? sampleAt(planes[form.alphaSample], x, form.bits)
                                          : sampleAt(planes[0], uint64_t{x} * form.samples + form.alphaSample,
                                                     form.bits),
                              form.bits);
      if (form.alpha == AlphaKind::Unassociated) {
        v = static_cast<uint32_t>((uint64_t{v} * a + uint64_t{kFull} * (kFull - a) + kFull / 2) / kFull);
      } else if (form.colour == SampleColour::Grey && form.whiteIsZero) {
        // Premultiplied ink: what it leaves of the paper is white less the
        // sample, which the inversion gave already.
      } else {
        v = v + (kFull - a) > kFull ? kFull : v + (kFull - a);
      }
    }
    out[x] = to8(v);
  }
}

// Samples side by side, 3 a pixel; `in` and `out` apart. One loop, built
// twice: plain, and for AVX2, where the compiler can take the samples apart
// 32 pixels at a time (SSE2 has no byte shuffle to do it with).
inline __attribute__((always_inline)) void rgbRowLoop(const uint8_t* __restrict in, uint32_t width,
                                                      uint8_t* __restrict out) {
  for (size_t x = 0; x < width; ++x) out[x] = rgb8Grey(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
}

void rgbRowPlain(const uint8_t* __restrict in, uint32_t width, uint8_t* __restrict out) {
  rgbRowLoop(in, width, out);
}

#if FINEFAX_HAVE_AVX2_CODE
__attribute__((target("avx2"))) void rgbRowAvx2(const uint8_t* __restrict in, uint32_t width,
                                                uint8_t* __restrict out) {
  rgbRowLoop(in, width, out);
}
#endif

void rgbRow(const uint8_t* in, uint32_t width, uint8_t* out) {
#if FINEFAX_HAVE_AVX2_CODE
  if (avx2Loops()) return rgbRowAvx2(in, width, out);
#endif
  rgbRowPlain(in, width, out);
}

}  // namespace

void greyRow(const SampleForm& form, const uint8_t* const* planes, uint32_t width, uint8_t* out) {
  const bool plain = form.alpha == AlphaKind::None && form.bits == 8 && !form.planar;
  if (plain && form.colour == SampleColour::Grey && form.samples == 1) {
    const uint8_t* in = planes[0];
    if (!form.whiteIsZero) {
      std::memcpy(out, in, width);
    } else {
      for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(255 - in[x]);
    }
    return;
  }
  if (plain && form.colour == SampleColour::Rgb) {
    // On 8 bits the 16-bit rule, to8(rgbLuminance16(257 R, 257 G, 257 B)),
    // is (299 R + 587 G + 114 B + 500) / 1000, with one division instead
    // of two: with S = 299 R + 587 G + 114 B (0 to 255,000), both are
    // functions of S alone, and they agree for each of its values (the
    // tests try every triple).
    const uint8_t* in = planes[0];
    if (form.samples == 3) {
      rgbRow(in, width, out);
    } else {
      const uint32_t step = form.samples;
      for (uint32_t x = 0; x < width; ++x, in += step) out[x] = rgb8Grey(in[0], in[1], in[2]);
    }
    return;
  }
  genericRow(form, planes, width, out);
}
