// Writes the seed corpus: one small file for each compression, photometric
// and resolution the tool meets, and a few that mix them.
#include <cstdio>
#include <string>
#include <vector>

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
  std::printf("%d seeds\n", written);
  return 0;
}
