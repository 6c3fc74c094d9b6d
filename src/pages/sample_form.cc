// What a page's samples are (sample_form.h).
#include "pages/sample_form.h"

#include <algorithm>
#include <initializer_list>

namespace {

const char* colourName(SampleColour colour) {
  switch (colour) {
    case SampleColour::Grey:
      return "grey";
    case SampleColour::Palette:
      return "palette";
    case SampleColour::Rgb:
      return "RGB";
    case SampleColour::Cmyk:
      return "CMYK";
    case SampleColour::Lab:
      return "CIELab";
  }
  return "";
}

bool bitsAmong(uint16_t bits, std::initializer_list<uint16_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), bits) != allowed.end();
}

// readSampleForm, with "" when the page can be read, else what it is.
// Why samples of `photometric` and `sampleFormat` are not read, or "".
std::string sampleTypeRefusal(uint16_t photometric, uint16_t sampleFormat, const std::string& bitsText) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_SEPARATED:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_YCBCR:
      break;
    default:
      return "Photometric " + std::to_string(photometric);
  }
  if (sampleFormat == SAMPLEFORMAT_IEEEFP) return "floating-point samples (" + bitsText + ")";
  if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID) {
    return sampleFormat == SAMPLEFORMAT_INT ? "signed samples (" + bitsText + ")"
                                            : "SampleFormat " + std::to_string(sampleFormat);
  }
  return "";
}

// Reads the page's colour model into *form: its colour, the channels of a
// pixel (*channels), its palette's luminance. Why the page is not read, or
// "" (with *complete set when the form needs nothing more: a YCbCr page read
// as its Y plane, named in *name).
std::string readColour(TIFF* input, uint16_t compression, uint16_t photometric, uint16_t bits, uint16_t samples,
                       const std::string& bitsText, SampleForm* form, std::string* name, uint16_t* channels,
                       bool* complete) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      form->colour = SampleColour::Grey;
      form->whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
      if (!bitsAmong(bits, {1, 2, 4, 8, 16})) return "grey of " + bitsText + " samples";
      break;
    case PHOTOMETRIC_PALETTE: {
      form->colour = SampleColour::Palette;
      if (bits < 1 || bits > 8) return "palette of " + bitsText + " samples";
      uint16_t* red = nullptr;
      uint16_t* green = nullptr;
      uint16_t* blue = nullptr;
      if (TIFFGetField(input, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr || green == nullptr ||
          blue == nullptr) {
        return "palette page without a colour map";
      }
      for (uint32_t i = 0; i < (1u << bits); ++i) {
        form->paletteLuminance[i] = static_cast<uint16_t>(rgbLuminance16(red[i], green[i], blue[i]));
      }
      break;
    }
    case PHOTOMETRIC_RGB:
      form->colour = SampleColour::Rgb;
      *channels = 3;
      if (!bitsAmong(bits, {8, 16})) return "RGB of " + bitsText + " samples";
      break;
    case PHOTOMETRIC_SEPARATED: {
      form->colour = SampleColour::Cmyk;
      *channels = 4;
      uint16_t inkSet = INKSET_CMYK;
      TIFFGetFieldDefaulted(input, TIFFTAG_INKSET, &inkSet);
      if (inkSet != INKSET_CMYK) return "separated inks other than CMYK (InkSet " + std::to_string(inkSet) + ")";
      if (bits != 8) return "CMYK of " + bitsText + " samples";
      break;
    }
    case PHOTOMETRIC_CIELAB:
      form->colour = SampleColour::Lab;
      *channels = 3;
      if (!bitsAmong(bits, {8, 16})) return "CIELab of " + bitsText + " samples";
      break;
    case PHOTOMETRIC_YCBCR:
      if (compression != COMPRESSION_JPEG) return "YCbCr without JPEG compression";
      if (bits != 8) return "JPEG YCbCr of " + bitsText + " samples";
      if (form->planar) {
        // In separate planes the first is Y, at full size whatever the
        // chroma's subsampling, and Y is luminance by the weights used
        // here (YCbCrCoefficients' default), as libjpeg reads it for the
        // contiguous form: the page is read as that plane, in grey, and
        // the chroma planes are never decoded.
        if (samples < 3) return "JPEG YCbCr with " + std::to_string(samples) + " samples per pixel";
        form->colour = SampleColour::Grey;
        form->samples = 1;
        form->planar = false;
        *name = "JPEG YCbCr 8-bit in planes";
        *complete = true;
        return "";
      }
      // libtiff's JPEG codec converts to RGB and undoes the subsampling;
      // without this, subsampled pages refuse to be read by scanline.
      TIFFSetField(input, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      form->colour = SampleColour::Rgb;
      *channels = 3;
      *name = "JPEG YCbCr 8-bit";
      break;
    default:
      return "Photometric " + std::to_string(photometric);
  }
  return "";
}

// The first extra sample that is alpha, into *form.
void readAlpha(TIFF* input, uint16_t channels, SampleForm* form) {
  // Others (unspecified extras) are left out.
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(input, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  for (uint16_t i = 0; i < extraCount && extraTypes != nullptr && channels + i < form->samples; ++i) {
    if (extraTypes[i] == EXTRASAMPLE_ASSOCALPHA || extraTypes[i] == EXTRASAMPLE_UNASSALPHA) {
      form->alpha = extraTypes[i] == EXTRASAMPLE_ASSOCALPHA ? AlphaKind::Associated : AlphaKind::Unassociated;
      form->alphaSample = static_cast<uint16_t>(channels + i);
      break;
    }
  }
}

std::string formRefusal(TIFF* input, uint16_t compression, SampleForm* form, std::string* name) {
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(input, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(input, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(input, TIFFTAG_PLANARCONFIG, &planar);
  // Old-style JPEG keeps its tables and subsampling in fields of its own
  // that writers filled in as they pleased; libtiff reads it only by
  // guesswork.
  if (compression == COMPRESSION_OJPEG) return "old-style JPEG (Compression 6)";
  form->bits = bits;
  form->samples = samples;
  form->planar = planar == PLANARCONFIG_SEPARATE && samples > 1;
  const std::string bitsText = std::to_string(bits) + "-bit";
  // The colour model first: a LogL page's samples are signed, but what it
  // is, is LogL.
  const std::string badType = sampleTypeRefusal(photometric, sampleFormat, bitsText);
  if (!badType.empty()) return badType;
  uint16_t channels = 1;
  bool complete = false;
  const std::string badColour =
      readColour(input, compression, photometric, bits, samples, bitsText, form, name, &channels, &complete);
  if (!badColour.empty() || complete) return badColour;
  if (samples < channels || samples > kMaxSamples) {
    return std::string(colourName(form->colour)) + " with " + std::to_string(samples) + " samples per pixel";
  }
  readAlpha(input, channels, form);
  if (name->empty()) *name = std::string(colourName(form->colour)) + " " + bitsText;
  if (form->alpha != AlphaKind::None) *name += " with alpha";
  return "";
}

}  // namespace

Refusal readSampleForm(TIFF* input, uint16_t compression, SampleForm* form, std::string* name) {
  const std::string what = formRefusal(input, compression, form, name);
  if (what.empty()) return Refusal();
  return Refusal(Refusal::Kind::Form, what + " cannot be converted");
}

std::string sampleSizeText(TIFF* input) {
  uint16_t bits = 1;
  uint16_t samples = 1;
  TIFFGetFieldDefaulted(input, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &samples);
  return "BitsPerSample " + std::to_string(bits) + ", SamplesPerPixel " + std::to_string(samples);
}
