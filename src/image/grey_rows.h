// Decoded samples made grey: one row of pixels in any of the sample forms
// the page reader accepts becomes a row of 8-bit luminance, 0 black to 255
// white, the form the grey page work (grey.h) takes. It knows nothing of
// TIFF: the reader says what the samples are and hands over rows as libtiff
// decodes them (samples packed MSB first below 8 bits, 16-bit samples in the
// machine's own byte order).
//
// Every form goes through the same 16-bit arithmetic, rounded once at the
// end, so that one page stored in different forms gives the same bytes: grey
// v at 8 bits, v * 257 at 16 bits, RGB (v, v, v), a palette entry of that
// grey and CMYK with K = 255 - v all give v. Integer arithmetic only: the
// same bytes on every machine.
#ifndef FINEFAX_GREY_ROWS_H
#define FINEFAX_GREY_ROWS_H

#include <array>
#include <cstdint>

// What the colour samples of a pixel are.
enum class SampleColour {
  Grey,     // one sample, black to white (or white to black, with whiteIsZero)
  Palette,  // one sample, an index into paletteLuminance
  Rgb,      // red, green, blue
  Cmyk,     // cyan, magenta, yellow, black inks
  Lab       // CIE L*, a*, b*; only the lightness counts
};

// What an alpha sample holds.
enum class AlphaKind {
  None,
  Associated,   // the colour samples are already multiplied by it
  Unassociated  // the colour samples are as they are, alpha beside them
};

struct SampleForm {
  SampleColour colour = SampleColour::Grey;
  uint16_t bits = 8;         // per sample: 1, 2, 4, 8 or 16 (Palette: 1 to 8)
  uint16_t samples = 1;      // per pixel, extra samples included
  bool whiteIsZero = false;  // Grey: 0 is white
  AlphaKind alpha = AlphaKind::None;
  uint16_t alphaSample = 0;  // which sample is alpha, when there is one
  bool planar = false;       // one plane per sample instead of samples side by side
  // Palette: each entry's luminance on the 16-bit scale (0 to 65535).
  std::array<uint16_t, 256> paletteLuminance{};
};

// The weights of luminance, per thousand: the same the bilevel palette rule
// uses.
constexpr uint32_t kRedWeight = 299;
constexpr uint32_t kGreenWeight = 587;
constexpr uint32_t kBlueWeight = 114;

// Luminance of a colour whose channels are on the 16-bit scale.
constexpr uint32_t rgbLuminance16(uint32_t red, uint32_t green, uint32_t blue) {
  return (kRedWeight * red + kGreenWeight * green + kBlueWeight * blue + 500) / 1000;
}

// Converts one row of `width` pixels into `out` (width bytes). `planes`
// holds one pointer to the row when the samples lie side by side, or one per
// sample (form.samples of them) when planar. Alpha is composited over white
// paper.
void greyRow(const SampleForm& form, const uint8_t* const* planes, uint32_t width, uint8_t* out);

#endif  // FINEFAX_GREY_ROWS_H
