// Writes the seed corpus: one small file for each compression, photometric
// and resolution the tool meets, and a few that mix them; JPEG and PNG
// documents of each form their readers take.
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

#include "image_fixture.h"
#include "pdf_fixture.h"
#include "tiff_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds folder\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Codec {
    const char* name;
    uint16_t compression;
    uint32_t group3Options;
  };
  const Codec codecs[] = {{"none", COMPRESSION_NONE, 0},        {"g3-1d", COMPRESSION_CCITTFAX3, 0},
                          {"g3-2d", COMPRESSION_CCITTFAX3, 1},  {"g4", COMPRESSION_CCITTFAX4, 0},
                          {"mh", COMPRESSION_CCITTRLE, 0},      {"lzw", COMPRESSION_LZW, 0},
                          {"packbits", COMPRESSION_PACKBITS, 0}, {"deflate", COMPRESSION_ADOBE_DEFLATE, 0}};
  const float resolutions[] = {98.0f, 196.0f, 200.0f, 0.0f};
  const uint16_t photometrics[] = {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_PALETTE};
  int written = 0;
  for (const Codec& codec : codecs) {
    for (const float y : resolutions) {
      for (const uint16_t photometric : photometrics) {
        PageSpec page;
        page.width = 61;
        page.rows = 7;
        page.yResolution = y;
        page.photometric = photometric;
        page.compression = codec.compression;
        page.group3Options = codec.group3Options;
        page.dateTime = "2026:12:15 08:00:00";
        const std::string name = dir + "/" + codec.name + "-" + std::to_string(static_cast<int>(y)) + "-p" +
                                 std::to_string(photometric) + ".tif";
        written += writeTiff(name, {page}) ? 1 : 0;
      }
    }
  }
  PageSpec normal;
  normal.compression = COMPRESSION_CCITTFAX3;
  PageSpec fine = normal;
  fine.yResolution = 196.0f;
  fine.rows = 5;
  PageSpec grey;
  grey.bitsPerSample = 8;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  PageSpec tiled;
  tiled.tiled = true;
  tiled.width = 32;
  tiled.rows = 32;
  PageSpec strips = normal;
  strips.rows = 8;
  strips.rowsPerStrip = 3;
  written += writeTiff(dir + "/mixed.tif", {normal, fine, grey, tiled, strips}) ? 1 : 0;
  written += writeTiff(dir + "/three-normal.tif", {normal, normal, normal}) ? 1 : 0;
  // Grey and colour pages in every form the reader takes, in strips, planes
  // and tiles, at a resolution -f scales.
  struct Form {
    const char* name;
    uint16_t bits;
    uint16_t samples;
    uint16_t photometric;
    uint16_t compression;
    uint16_t planarConfig;
    bool tiled;
    std::vector<uint16_t> extraSamples;
  };
  const uint16_t contig = PLANARCONFIG_CONTIG;
  const Form forms[] = {
      {"grey8", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, contig, false, {}},
      {"grey16-deflate", 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, contig, false, {}},
      {"grey4-lzw", 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, contig, false, {}},
      {"palette4", 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, contig, false, {}},
      {"rgb8-deflate", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, contig, false, {}},
      {"rgb16-planar", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE, false, {}},
      {"rgba8", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, contig, false, {EXTRASAMPLE_UNASSALPHA}},
      {"cmyk8", 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, contig, false, {}},
      {"lab8", 8, 3, PHOTOMETRIC_CIELAB, COMPRESSION_NONE, contig, false, {}},
      {"jpeg-ycbcr", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, contig, false, {}},
      {"jpeg-ycbcr-tiled", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, contig, true, {}},
      {"grey8-tiled-deflate", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, contig, true, {}},
      {"rgb8-tiled-planar", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE, true, {}},
      {"bilevel-tiled-g4", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, contig, true, {}},
      {"rgb8-planar-deflate", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_SEPARATE, false, {}},
      {"rgb8-planar-jpeg", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG, PLANARCONFIG_SEPARATE, false, {}},
      {"jpeg-ycbcr-planar", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, PLANARCONFIG_SEPARATE, false, {}},
      {"grey-alpha8-planar-jpeg", 8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, PLANARCONFIG_SEPARATE, false,
       {EXTRASAMPLE_ASSOCALPHA}},
      // Streams checked to their end a second time, apart from libtiff.
      {"grey8-jpeg", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, contig, false, {}},
      {"grey8-zstd", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ZSTD, contig, false, {}},
      {"grey8-tiled-lzma", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZMA, contig, true, {}},
      {"rgb8-planar-zstd", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ZSTD, PLANARCONFIG_SEPARATE, false, {}},
  };
  for (const Form& f : forms) {
    PageSpec page;
    page.width = 40;
    page.rows = 20;
    page.xResolution = 300.0f;
    page.yResolution = 300.0f;
    page.rowsPerStrip = 16;  // JPEG strips hold whole rows of blocks
    page.bitsPerSample = f.bits;
    page.samplesPerPixel = f.samples;
    page.photometric = f.photometric;
    page.compression = f.compression;
    page.planarConfig = f.planarConfig;
    page.tiled = f.tiled;
    page.extraSamples = f.extraSamples;
    written += writeTiff(dir + "/" + f.name + ".tif", {page}) ? 1 : 0;
  }
  // A grey page of two levels: its 1-bit twin, in both modes.
  PageSpec twoLevel = grey;
  twoLevel.width = 24;
  twoLevel.rows = 6;
  twoLevel.data.assign(6, Row(24, 255));
  for (uint32_t r = 0; r < 6; ++r) twoLevel.data[r][r * 3] = 0;
  written += writeTiff(dir + "/grey8-two-level.tif", {twoLevel, grey}) ? 1 : 0;
  // Tiles of 1, 2 and 4 bits a pixel no whole number of bytes wide (libtiff
  // only warns), placed in their row by bit; and a tiled page whose last
  // row and column of tiles run past it, filled in place as tiffcp fills
  // them, so that what lies there is looked into.
  const uint32_t oddWidths[] = {1, 3, 5, 17};
  const uint16_t oddBits[] = {1, 2, 4};
  for (const uint16_t bits : oddBits) {
    for (const uint32_t tileWidth : oddWidths) {
      PageSpec odd;
      odd.width = 45;
      odd.rows = 20;
      odd.xResolution = 300.0f;
      odd.yResolution = 300.0f;
      odd.bitsPerSample = bits;
      odd.photometric = bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
      odd.tiled = true;
      odd.tileWidth = tileWidth;
      written += writeTiff(dir + "/tiles-" + std::to_string(bits) + "bit-" + std::to_string(tileWidth) + "wide.tif",
                           {odd}) ? 1 : 0;
    }
  }
  PageSpec edges = grey;
  edges.width = 40;
  edges.rows = 20;
  edges.tiled = true;
  edges.tilesFilledInPlace = true;
  edges.compression = COMPRESSION_ADOBE_DEFLATE;
  written += writeTiff(dir + "/tiles-past-the-page.tif", {edges}) ? 1 : 0;
  // Rows that alternate pixel by pixel from a black first pixel: one run
  // more than their width, at widths libtiff's decoder has no room for
  // (multiples of 32), as a checkerboard and a halftone of 50 % grey give.
  for (const uint32_t width : {32u, 64u, 1728u}) {
    PageSpec board;
    board.width = width;
    board.rows = 4;
    board.yResolution = 196.0f;
    for (uint32_t r = 0; r < board.rows; ++r) board.data.push_back(Row(width / 8, r % 2 == 0 ? 0xAA : 0x55));
    written += writeTiff(dir + "/alternating-" + std::to_string(width) + ".tif", {board}) ? 1 : 0;
  }
  PageSpec halfGrey = grey;
  halfGrey.width = 1728;
  halfGrey.rows = 16;
  halfGrey.yResolution = 196.0f;
  halfGrey.data.assign(16, Row(1728, 128));
  written += writeTiff(dir + "/grey8-half.tif", {halfGrey}) ? 1 : 0;
  // JPEG: grey turned by EXIF, YCbCr progressive, Adobe CMYK.
  struct JpegSeed {
    const char* name;
    int components;
    bool progressive;
    uint16_t orientation;
  };
  for (const JpegSeed& j : {JpegSeed{"jpeg-grey-exif6", 1, false, 6}, JpegSeed{"jpeg-ycc-progressive", 3, true, 0},
                            JpegSeed{"jpeg-cmyk", 4, false, 0}}) {
    JpegSpec made;
    made.width = 40;
    made.rows = 24;
    made.components = j.components;
    made.progressive = j.progressive;
    made.orientation = j.orientation;
    for (uint32_t i = 0; i < made.width * made.rows * static_cast<uint32_t>(j.components); ++i) {
      made.samples.push_back(static_cast<uint8_t>(i * 37 % 251));
    }
    written += writeJpeg(dir + "/" + j.name + ".jpg", made) ? 1 : 0;
  }
  // PNG: a palette with transparency, 16-bit grey interlaced, RGBA, 1-bit.
  struct PngSeed {
    const char* name;
    int colourType;
    int bits;
    int channels;
    bool interlaced;
  };
  for (const PngSeed& p : {PngSeed{"png-palette-trns", PNG_COLOR_TYPE_PALETTE, 4, 1, false},
                           PngSeed{"png-grey16-interlaced", PNG_COLOR_TYPE_GRAY, 16, 1, true},
                           PngSeed{"png-rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, false},
                           PngSeed{"png-grey1", PNG_COLOR_TYPE_GRAY, 1, 1, false}}) {
    PngSpec made;
    made.width = 30;
    made.rows = 20;
    made.colourType = p.colourType;
    made.bits = p.bits;
    made.interlaced = p.interlaced;
    made.pixelsPerMetre = 7874;
    const uint32_t rowBytes = (made.width * static_cast<uint32_t>(p.channels * p.bits) + 7) / 8;
    for (uint32_t i = 0; i < rowBytes * made.rows; ++i) made.samples.push_back(static_cast<uint8_t>(i * 53 % 256));
    if (p.colourType == PNG_COLOR_TYPE_PALETTE) {
      for (int e = 0; e < 16; ++e) {
        made.palette.insert(made.palette.end(), {static_cast<uint8_t>(e * 16), static_cast<uint8_t>(255 - e * 16), 90});
        made.paletteAlpha.push_back(static_cast<uint8_t>(e * 17));
      }
    }
    written += writePng(dir + "/" + p.name + ".png", made) ? 1 : 0;
  }
  // PDF documents: a small page of strokes and greys, one turned by
  // /Rotate, one cut by its crop box, a line of text in a standard font, and
  // a landscape Letter page the renderer turns.
  PdfPageSpec small;
  small.width = 72;
  small.height = 36;
  small.content = "0 g 2 2 20 20 re f 0.5 g 30 2 20 20 re f 0.3 w 0 0 m 72 36 l S";
  PdfPageSpec rotated = small;
  rotated.rotate = 90;
  PdfPageSpec cropped = small;
  cropped.cropBox = "0 0 36 36";
  PdfPageSpec text = small;
  text.resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  text.content = "BT /F1 12 Tf 4 12 Td (Fax me) Tj ET";
  PdfPageSpec landscape = small;
  landscape.width = 792;
  landscape.height = 612;
  writeFile(dir + "/pages.pdf", makePdf({small, rotated, cropped, text}));
  writeFile(dir + "/landscape.pdf", makePdf({landscape}));
  written += 2;
  std::printf("%d seeds\n", written);
  return 0;
}
