/*
 * Builds small TIFF files from page descriptions with libtiff, then reads and edits them both
 * through libtiff and as plain bytes. Writing sets a page's fields first, then its pixel rows as
 * tiles, strips or scanlines, and ends the page with its directory. Tile widths that libtiff will
 * not write take a second pass: the closed file is loaded as a string, its directory chain is
 * walked and two width fields are overwritten in place. The byte helpers take the byte order from
 * the file's first character and expect classic TIFF layout, with 4-byte offsets and 12-byte
 * entries.
 */
#include "tiff_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

Rows patternRows(uint32_t width, uint32_t rows, uint32_t seed) {
  const uint32_t bytes = (width + 7) / 8;
  Rows out(rows, Row(bytes));
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t j = 0; j < bytes; ++j) {
      // Mix of runs and noise: long white and black stretches keep the fax
      // codecs honest, the varying bytes make each row unique.
      uint32_t v = (r * 131u + j * 29u + seed * 977u) ^ (r * j);
      // Multiples of 5 win over multiples of 7, so byte 35 is 0x00, not 0xff. The shift applies
      // after the multiplication and keeps the top byte of the 32-bit product.
      out[r][j] = static_cast<uint8_t>((j % 5 == 0) ? 0x00 : (j % 7 == 0) ? 0xff : v * 2654435761u >> 24);
    }
    // Overwrites the 0x00 that column 0 got above, so the width must be at least 1. With seed 0
    // the rows start 1, 2, 3; with seed 1 they start 8, 9, 10. The byte repeats after 256 rows.
    out[r][0] = static_cast<uint8_t>(r + seed * 7 + 1);  // row identity
  }
  return out;
}

Rows specRows(const PageSpec& inputPage) {
  return inputPage.data.empty() ? patternRows(inputPage.width, inputPage.rows, inputPage.seed) : inputPage.data;
}

namespace {

// Copies `count` bits of `row` from bit `from` on (MSB first) to the start
// of `out`; bits past the row's end are 0, bits of `out` past `count` kept.
void copyBits(const Row& row, uint64_t from, uint64_t count, uint8_t* out) {
  // Whole bytes that lie inside the row are copied at once; the rest goes bit by bit, which also
  // covers ranges running past the row's end.
  if (from % 8 == 0 && count % 8 == 0 && (from + count) / 8 <= row.size()) {
    std::copy(row.begin() + static_cast<ptrdiff_t>(from / 8), row.begin() + static_cast<ptrdiff_t>((from + count) / 8),
              out);
    return;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = from + i;
    // The range check must come first, as it guards the read. Bit 20 is in byte 2, shifted down by
    // 7 - 4 = 3.
    const bool set = at / 8 < row.size() && (row[at / 8] >> (7 - at % 8)) & 1;
    const unsigned bit = 0x80u >> (i % 8);
    // Zero bits are written too, not just skipped: a tile buffer filled in place still holds the
    // previous tile's bits.
    out[i / 8] = static_cast<uint8_t>(set ? out[i / 8] | bit : out[i / 8] & ~bit);
  }
}

// A page written with tiles of a width libtiff does not write.
struct OddTiles {
  size_t page;
  uint32_t width;
  uint32_t tileWidth;
};

}  // namespace

bool writeTiff(const std::string& path, const std::vector<PageSpec>& pages, bool big) {
  TIFF* tif = TIFFOpen(path.c_str(), big ? "w8" : "w");
  if (tif == nullptr) return false;
  // Once this turns false the && chains skip all further pixel and directory writes, while the
  // loop runs on and the file is still closed.
  bool ok = true;
  std::vector<OddTiles> oddTiles;
  for (size_t page = 0; page < pages.size(); ++page) {
    const PageSpec& p = pages[page];
    if (p.subfileType != 0) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, p.subfileType);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planarConfig);
    if (!p.extraSamples.empty()) {
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(p.extraSamples.size()), p.extraSamples.data());
    }
    if (p.sampleFormat != 0) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, p.sampleFormat);
    if (p.inkSet != 0) TIFFSetField(tif, TIFFTAG_INKSET, p.inkSet);
    if (p.photometric != kNoPhotometric) TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    // Selecting the codec makes its own fields known to libtiff, so the Group 3 options, JPEG
    // colour mode and SGILOG data format can only be set after this.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    if (p.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, p.group3Options);
    // Rows are handed over as RGB and as 16-bit luminance: the codecs
    // convert them to YCbCr and LogL.
    if (p.compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // YCbCr in separate planes is handed over as planes of the page's full
    // size: its chroma is not subsampled.
    if (p.photometric == PHOTOMETRIC_YCBCR && p.planarConfig == PLANARCONFIG_SEPARATE) {
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, uint16_t{1}, uint16_t{1});
    }
    if (p.compression == COMPRESSION_SGILOG) TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_16BIT);
    TIFFSetField(tif, TIFFTAG_FILLORDER, p.fillOrder);
    if (p.yResolution != 0) {
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(p.xResolution));
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(p.yResolution));
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.resolutionUnit);
    }
    if (p.orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, p.orientation);
    if (p.dateTime != nullptr) TIFFSetField(tif, TIFFTAG_DATETIME, p.dateTime);
    if (p.description != nullptr) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, p.description);
    if (p.photometric == PHOTOMETRIC_PALETTE) {
      // libtiff reads 2^bitsPerSample values from each of the three arrays, so they are sized by
      // depth and not by colorMap: 4 bits need 16 entries. Entries beyond a shorter colorMap come
      // out black.
      const uint16_t n = static_cast<uint16_t>(1u << p.bitsPerSample);
      std::vector<uint16_t> red(n), green(n), blue(n);
      for (uint16_t i = 0; i < n; ++i) {
        const std::array<uint16_t, 3> rgb =
            i < p.colorMap.size() ? p.colorMap[i] : std::array<uint16_t, 3>{};
        const uint16_t grey = p.colorMap.empty() && i == 0 ? 0xffff : 0;
        red[i] = p.colorMap.empty() ? grey : rgb[0];
        green[i] = p.colorMap.empty() ? grey : rgb[1];
        blue[i] = p.colorMap.empty() ? grey : rgb[2];
      }
      TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    const bool separate = p.planarConfig == PLANARCONFIG_SEPARATE;
    const uint16_t planes = separate ? p.samplesPerPixel : 1;
    // Rounded up to whole bytes. Ten pixels of three 8-bit samples take 30 bytes interleaved, but
    // 10 per row in separate planes.
    const tmsize_t rowBytes = static_cast<tmsize_t>(
        (uint64_t{p.width} * p.bitsPerSample * (separate ? 1 : p.samplesPerPixel) + 7) / 8);
    Rows rows = p.data;
    if (rows.empty()) {
      if (p.bitsPerSample == 1 && p.samplesPerPixel == 1) {
        rows = patternRows(p.width, p.rows, p.seed);
      } else {
        // A ramp: many levels, so that the page is no bilevel page in a
        // wider form.
        rows.assign(size_t{p.rows} * planes, Row(static_cast<size_t>(rowBytes)));
        // Here r runs on through all planes, so the planes differ as well. Row y of plane s is
        // rows[s * p.rows + y], the layout the writing loops below rely on.
        for (size_t r = 0; r < rows.size(); ++r) {
          for (size_t j = 0; j < rows[r].size(); ++j) rows[r][j] = static_cast<uint8_t>(r * 37 + j * 11 + p.seed);
        }
      }
    }
    if (p.tiled) {
      // A tile width libtiff will not write is written as 16, the page as
      // wide as its tiles then are, and both set right once the file is
      // closed: the tiles go in raw, at the size their true width gives.
      const bool oddWidth = p.tileWidth % 16 != 0;
      const uint64_t bitsPerPixel = uint64_t{p.bitsPerSample} * (separate ? 1 : p.samplesPerPixel);
      const uint32_t across = (p.width + p.tileWidth - 1) / p.tileWidth;
      const uint32_t down = (p.rows + p.tileLength - 1) / p.tileLength;
      if (oddWidth) {
        // Raw tiles bypass the codec, so their bytes are only right for an uncompressed page;
        // other compressions make the call return false.
        ok = ok && p.compression == COMPRESSION_NONE;
        // Keeps the number of tiles across the same before and after patching. A page 50 wide in
        // tiles of 20 has 3 across; written as 48 wide in tiles of 16 it also has 3.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, across * 16);
        oddTiles.push_back({page, p.width, p.tileWidth});
      }
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, oddWidth ? 16u : p.tileWidth);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tileLength);
      const size_t tileRowBytes = static_cast<size_t>((bitsPerPixel * p.tileWidth + 7) / 8);
      std::vector<uint8_t> tile(tileRowBytes * p.tileLength);
      for (uint16_t s = 0; s < planes; ++s) {
        for (uint32_t ty = 0; ty < down; ++ty) {
          for (uint32_t tx = 0; tx < across; ++tx) {
            // The tile's share of each row; what lies past the page stays 0.
            if (!p.tilesFilledInPlace) std::fill(tile.begin(), tile.end(), 0);
            const uint32_t x = tx * p.tileWidth;
            const uint32_t y = ty * p.tileLength;
            // The last column may be narrower: for width 50 and tiles of 20, x is 40 and 10 pixels
            // are left. x stays below the width because the tile count is rounded up, so the
            // subtraction cannot wrap.
            const uint64_t pixels = std::min(p.tileWidth, p.width - x);
            for (uint32_t r = 0; r < p.tileLength && y + r < p.rows; ++r) {
              copyBits(rows[size_t{s} * p.rows + y + r], x * bitsPerPixel, pixels * bitsPerPixel,
                       tile.data() + r * tileRowBytes);
            }
            // Tiles count across, then down, then by plane. With 3 across and 2 down, the last
            // tile of plane 1 is (1 * 2 + 1) * 3 + 2 = 11.
            const uint32_t index = (uint32_t{s} * down + ty) * across + tx;
            ok = ok && (oddWidth ? TIFFWriteRawTile(tif, index, tile.data(), static_cast<tmsize_t>(tile.size()))
                                 : TIFFWriteTile(tif, tile.data(), x, y, 0, s)) >= 0;
          }
        }
      }
    } else {
      const uint32_t rowsPerStrip = p.rowsPerStrip != 0 ? p.rowsPerStrip : p.rows;
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
      if (p.compression == COMPRESSION_JBIG) {
        // libtiff encodes JBIG only a strip at a time.
        for (uint32_t first = 0, strip = 0; first < p.rows; first += rowsPerStrip, ++strip) {
          std::vector<uint8_t> bytes;
          // The last strip takes only what is left: 10 rows at 4 per strip give 4, 4 and 2.
          for (uint32_t r = first; r < p.rows && r - first < rowsPerStrip; ++r) {
            bytes.insert(bytes.end(), rows[r].begin(), rows[r].end());
          }
          ok = ok && TIFFWriteEncodedStrip(tif, strip, bytes.data(), static_cast<tmsize_t>(bytes.size())) >= 0;
        }
      } else {
        // Each plane is written from top to bottom before the next starts, since compressed strips
        // have to receive their rows in order.
        for (uint16_t s = 0; s < planes; ++s) {
          for (uint32_t r = 0; r < p.rows; ++r) {
            ok = ok && TIFFWriteScanline(tif, rows[size_t{s} * p.rows + r].data(), r, s) >= 0;
          }
        }
      }
    }
    // Ends the page and starts an empty directory, which is why every page sets its fields afresh.
    ok = ok && TIFFWriteDirectory(tif) == 1;
  }
  TIFFClose(tif);
  if (ok && !oddTiles.empty()) {
    // The patched file must be closed by now, so that the bytes read back include the directories.
    ok = !big;  // the directory is patched as a classic TIFF's
    std::string bytes = readFile(path);
    for (const OddTiles& o : oddTiles) {
      setTag(&bytes, o.page, TIFFTAG_IMAGEWIDTH, o.width);
      setTag(&bytes, o.page, TIFFTAG_TILEWIDTH, o.tileWidth);
    }
    writeFile(path, bytes);
  }
  return ok;
}

Rows readRows(TIFF* tif) {
  uint32_t length = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  Rows rows(length, Row(static_cast<size_t>(TIFFScanlineSize(tif))));
  for (uint32_t r = 0; r < length; ++r) {
    // A row that fails to decode becomes empty but keeps its place, so later rows still compare at
    // their own index. Only sample plane 0 is read.
    if (TIFFReadScanline(tif, rows[r].data(), r, 0) < 0) rows[r].clear();
  }
  return rows;
}

Rows maskPadding(Rows rows, uint32_t width) {
  // Without this return a full last byte would be wiped: the shift would be 8 and the mask 0. For
  // width 10 the shift is 6 and the mask 0xc0, keeping two pixels.
  if (width % 8 == 0) return rows;
  const uint8_t keep = static_cast<uint8_t>(0xff << (8 - width % 8));
  for (Row& row : rows) {
    if (!row.empty()) row.back() &= keep;
  }
  return rows;
}

Row invertRow(Row row) {
  for (uint8_t& b : row) b = static_cast<uint8_t>(~b);
  return row;
}

// The result is as long as a; b must be at least that long.
Row orRows(const Row& a, const Row& b) {
  Row out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = static_cast<uint8_t>(a[i] | b[i]);
  return out;
}

namespace {

uint32_t get(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const uint32_t b = static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    // The bytes 01 02 give 0x0201 in an 'I' file and 0x0102 otherwise. Callers must make sure the
    // bytes exist.
    v |= s[0] == 'I' ? b << (8 * i) : b << (8 * (bytes - 1 - i));
  }
  return v;
}

}  // namespace

std::vector<DirectoryInfo> directories(const std::string& s) {
  std::vector<DirectoryInfo> dirs;
  if (s.size() < 8) return dirs;
  uint32_t offset = get(s, 4, 4);
  while (offset != 0 && uint64_t{offset} + 2 <= s.size() && dirs.size() < 5000) {
    // An offset seen before means the chain loops; the directories gathered so far are returned.
    for (const DirectoryInfo& d : dirs) {
      if (d.offset == offset) return dirs;
    }
    const uint32_t count = get(s, offset, 2);
    // A directory is a 2-byte count, 12 bytes per entry and the next pointer. At offset 8 with 10
    // entries the pointer is at 130. Checking that it fits also covers every entry read below.
    const uint32_t nextAt = offset + 2 + count * 12;
    if (uint64_t{nextAt} + 4 > s.size()) break;
    DirectoryInfo dir{offset, nextAt, {}};
    for (uint32_t i = 0; i < count; ++i) dir.tags.push_back(static_cast<uint16_t>(get(s, offset + 2 + i * 12, 2)));
    dirs.push_back(dir);
    offset = get(s, nextAt, 4);
  }
  return dirs;
}

void patch32(std::string* bytes, uint32_t at, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t shift = (*bytes)[0] == 'I' ? 8 * i : 8 * (3 - i);
    (*bytes)[at + i] = static_cast<char>((value >> shift) & 0xff);
  }
}

uint32_t valuesAt(const std::string& bytes, size_t dir, uint16_t tag) {
  const std::vector<DirectoryInfo> dirs = directories(bytes);
  if (dir >= dirs.size()) return 0;
  for (size_t i = 0; i < dirs[dir].tags.size(); ++i) {
    if (dirs[dir].tags[i] != tag) continue;
    const uint32_t entry = dirs[dir].offset + 2 + static_cast<uint32_t>(i) * 12;
    const uint32_t type = get(bytes, entry + 2, 2);
    const uint32_t count = get(bytes, entry + 4, 4);
    // Three SHORTs take 6 bytes and are stored elsewhere, with the entry holding their offset; one
    // SHORT or LONG fits in the entry's last four bytes. Other types are sized as if they were
    // LONG.
    const uint32_t size = (type == 3 ? 2 : 4) * count;  // SHORT or LONG
    return size <= 4 ? entry + 8 : get(bytes, entry + 8, 4);
  }
  return 0;
}

void setTag(std::string* bytes, size_t dir, uint16_t tag, uint32_t value) {
  const uint32_t at = valuesAt(*bytes, dir, tag);
  // The field must be present, as a result of 0 would make this wrap. The type changes along with
  // the value because a big-endian SHORT would read only the upper two bytes: 20 stored as 00 00
  // 00 14 would come back as 0.
  const uint32_t entry = at - 8;  // a single value sits inside its entry
  (*bytes)[entry + 2] = (*bytes)[0] == 'I' ? 4 : 0;
  (*bytes)[entry + 3] = (*bytes)[0] == 'I' ? 0 : 4;
  patch32(bytes, at, value);
}

uint32_t read32(const std::string& bytes, uint32_t at) { return get(bytes, at, 4); }

std::string readFile(const std::string& path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "finefax-test-XXXXXX").string();
  // mkdtemp fills in the X characters within the string itself. On failure dir stays empty, which
  // tells the destructor to remove nothing.
  if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
}

TempDir::~TempDir() {
  // Passing an error code keeps remove_all from throwing filesystem errors out of the destructor.
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}
