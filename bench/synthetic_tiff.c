/* Writes a synthetic TIFF of one or more identical pages, a strip or a tile
 * at a time, so that pages far larger than memory can be made: the small
 * files that claim huge pages, and the plain pages they are measured
 * beside.
 * Usage: synthetic_tiff OUT.tif KEY=VALUE...
 *   w=, h=           size in pixels (default 1728 x 2200)
 *   bits=            1, 8 or 16 (default 8)
 *   spp=             1 (grey) or 3 (RGB) (default 1)
 *   comp=            TIFF Compression number (default 1, none)
 *   tile=W[xH]       tiles of W x H (H defaults to W); else strips
 *   rps=             rows per strip (default: about 64 KiB of rows)
 *   dpi=             resolution; 0 for none (default 0)
 *   pages=           identical pages (default 1)
 *   fill=            flat: every sample VALUE (fill=flat:128, the default flat:255)
 *                    stripes: 1-pixel vertical stripes, black and white
 *   photometric=     0 (MinIsWhite), 1 (MinIsBlack, the default for grey), 2 (RGB) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tiffio.h>

static const char* arg(int argc, char** argv, const char* key) {
  const size_t n = strlen(key);
  for (int i = 2; i < argc; ++i)
    if (strncmp(argv[i], key, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
  return NULL;
}

static long number(int argc, char** argv, const char* key, long fallback) {
  const char* v = arg(argc, argv, key);
  return v ? strtol(v, NULL, 10) : fallback;
}

/* One row of `width` pixels (bits x spp each) of the fill, packed. */
static void makeRow(uint8_t* row, size_t bytes, uint32_t width, int bits, int spp, int stripes, int value,
                    int photometric) {
  if (!stripes) {
    if (bits == 1) {
      /* a flat 1-bit row: white unless value is below half */
      const int black = value < 128;
      memset(row, (black != (photometric == PHOTOMETRIC_MINISWHITE)) ? 0x00 : 0xff, bytes);
      return;
    }
    if (bits == 16) {
      for (size_t i = 0; i + 1 < bytes; i += 2) row[i] = row[i + 1] = (uint8_t)value;
      return;
    }
    memset(row, value, bytes);
    return;
  }
  if (bits == 1) {
    memset(row, 0x55, bytes);
    return;
  }
  const size_t sampleBytes = (size_t)bits / 8;
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t v = (x & 1) ? 255 : 0;
    for (int s = 0; s < spp; ++s)
      for (size_t b = 0; b < sampleBytes; ++b) row[((size_t)x * spp + s) * sampleBytes + b] = v;
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s OUT.tif KEY=VALUE...\n", argv[0]);
    return 2;
  }
  const uint32_t width = (uint32_t)number(argc, argv, "w", 1728);
  const uint32_t length = (uint32_t)number(argc, argv, "h", 2200);
  const int bits = (int)number(argc, argv, "bits", 8);
  const int spp = (int)number(argc, argv, "spp", 1);
  const int comp = (int)number(argc, argv, "comp", COMPRESSION_NONE);
  const double dpi = (double)number(argc, argv, "dpi", 0);
  const long pages = number(argc, argv, "pages", 1);
  const int photometric =
      (int)number(argc, argv, "photometric", spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  const char* fill = arg(argc, argv, "fill");
  const int stripes = fill && strcmp(fill, "stripes") == 0;
  const int value = fill && strncmp(fill, "flat:", 5) == 0 ? atoi(fill + 5) : 255;
  uint32_t tileWidth = 0, tileLength = 0;
  const char* tile = arg(argc, argv, "tile");
  if (tile) {
    char* end = NULL;
    tileWidth = (uint32_t)strtoul(tile, &end, 10);
    tileLength = *end == 'x' ? (uint32_t)strtoul(end + 1, NULL, 10) : tileWidth;
  }
  const size_t rowBytes = ((size_t)width * bits * spp + 7) / 8;
  const uint32_t rps = (uint32_t)number(argc, argv, "rps", rowBytes >= 65536 ? 1 : (long)(65536 / rowBytes));

  TIFF* out = TIFFOpen(argv[1], "w8");
  if (!out) return 1;
  for (long p = 0; p < pages; ++p) {
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, length);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, comp);
    if (dpi > 0) {
      TIFFSetField(out, TIFFTAG_XRESOLUTION, dpi);
      TIFFSetField(out, TIFFTAG_YRESOLUTION, dpi);
      TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (pages > 1) {
      TIFFSetField(out, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(out, TIFFTAG_PAGENUMBER, (uint16_t)p, (uint16_t)pages);
    }
    if (tile) {
      TIFFSetField(out, TIFFTAG_TILEWIDTH, tileWidth);
      TIFFSetField(out, TIFFTAG_TILELENGTH, tileLength);
      const tmsize_t tileBytes = TIFFTileSize(out);
      const size_t tileRow = (size_t)TIFFTileRowSize(out);
      uint8_t* buffer = malloc((size_t)tileBytes);
      uint8_t* row = malloc(tileRow + 16);
      if (!buffer || !row) return 1;
      /* every tile of a column-periodic fill is the same, its row starting
         on an even pixel (tile widths are multiples of 16) */
      makeRow(row, tileRow, tileWidth, bits, spp, stripes, value, photometric);
      for (uint32_t r = 0; r < tileLength; ++r) memcpy(buffer + r * tileRow, row, tileRow);
      const uint32_t tiles = TIFFNumberOfTiles(out);
      for (uint32_t t = 0; t < tiles; ++t)
        if (TIFFWriteEncodedTile(out, t, buffer, tileBytes) < 0) return 1;
      free(buffer);
      free(row);
    } else {
      TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rps);
      uint8_t* strip = malloc(rowBytes * rps);
      if (!strip) return 1;
      makeRow(strip, rowBytes, width, bits, spp, stripes, value, photometric);
      for (uint32_t r = 1; r < rps; ++r) memcpy(strip + r * rowBytes, strip, rowBytes);
      const uint32_t strips = TIFFNumberOfStrips(out);
      for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t rows = s + 1 == strips ? length - s * rps : rps;
        if (TIFFWriteEncodedStrip(out, s, strip, (tmsize_t)(rows * rowBytes)) < 0) return 1;
      }
      free(strip);
    }
    if (!TIFFWriteDirectory(out)) return 1;
  }
  TIFFClose(out);
  return 0;
}
