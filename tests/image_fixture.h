// JPEG and PNG files made in code for the tests, with libjpeg and libpng,
// and read back as libjpeg hands them over.
#ifndef FINEFAX_TESTS_IMAGE_FIXTURE_H
#define FINEFAX_TESTS_IMAGE_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

using Samples = std::vector<uint8_t>;  // rows one after another

struct JpegSpec {
  uint32_t width = 64;
  uint32_t rows = 48;
  int components = 1;     // 1 grey, 3 YCbCr (from RGB samples), 4 CMYK (Adobe, samples as stored)
  bool progressive = false;
  int densityUnit = 1;    // JFIF: 0 aspect only, 1 per inch, 2 per centimetre
  uint16_t xDensity = 150;
  uint16_t yDensity = 150;
  uint16_t orientation = 0;  // EXIF Orientation in an APP1 marker; 0: no marker
  int quality = 92;
  Samples samples;        // width x rows x components
};

// Writes `image` to `path`; false on failure.
bool writeJpeg(const std::string& path, const JpegSpec& image);

// The file's samples as libjpeg decodes them: grey for a grey or YCbCr file
// (its Y), CMYK as stored for a CMYK one. *width, *rows, *components get the
// geometry.
Samples decodeJpeg(const std::string& path, bool grey, uint32_t* width, uint32_t* rows, int* components);

struct PngSpec {
  uint32_t width = 64;
  uint32_t rows = 48;
  int colourType = 0;     // PNG_COLOR_TYPE_*
  int bits = 8;
  bool interlaced = false;
  std::vector<uint8_t> palette;  // r, g, b per entry
  std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image; empty: none
  uint32_t pixelsPerMetre = 0;   // pHYs; 0: none
  Samples samples;        // rows of packed samples as PNG stores them, 16-bit big-endian
};

bool writePng(const std::string& path, const PngSpec& image);

#endif  // FINEFAX_TESTS_IMAGE_FIXTURE_H
