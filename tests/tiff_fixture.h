// Small TIFF files made in code for the tests, and helpers to read them back.
#ifndef FINEFAX_TIFF_FIXTURE_H
#define FINEFAX_TIFF_FIXTURE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

constexpr uint16_t kNoPhotometric = 0xffff;

using Row = std::vector<uint8_t>;
using Rows = std::vector<Row>;

// One input page. Rows default to a pattern in which every row of every page
// differs, so a swapped, lost or duplicated row shows.
struct PageSpec {
  uint32_t width = 16;
  uint32_t rows = 4;
  float yResolution = 98.0f;  // 0: no resolution fields at all
  float xResolution = 204.0f;
  uint16_t resolutionUnit = RESUNIT_INCH;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;  // kNoPhotometric: no field
  uint16_t compression = COMPRESSION_NONE;
  uint32_t group3Options = 0;
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  bool tiled = false;          // in tiles of tileWidth x tileLength pixels
  // Any width: one that is no multiple of 16 (libtiff writes none, but reads
  // them with a warning) is written raw, uncompressed only. The length is a
  // multiple of 16.
  uint32_t tileWidth = 16;
  uint32_t tileLength = 16;
  // Tiles filled in place in one buffer, as tiffcp and ImageMagick write
  // them: past the page a tile holds what the tile before left there, not 0.
  bool tilesFilledInPlace = false;
  uint16_t planarConfig = PLANARCONFIG_CONTIG;  // separate: `data` holds each plane's rows in turn
  std::vector<uint16_t> extraSamples;  // ExtraSamples; empty: no field
  uint16_t sampleFormat = 0;  // 0: no field
  uint16_t inkSet = 0;        // 0: no field
  uint32_t rowsPerStrip = 0;  // 0: the whole page in one strip
  uint32_t subfileType = 0;   // NewSubfileType; 0: no field
  uint16_t orientation = 0;   // 0: no field
  const char* dateTime = nullptr;     // nullptr: no field
  const char* description = nullptr;  // nullptr: no field
  // Red, green and blue of the colour-map entries of a palette page, from
  // entry 0; empty: entry 0 white, the others black.
  std::vector<std::array<uint16_t, 3>> colorMap;
  Rows data;                          // empty: patternRows(width, rows, seed) for bilevel
                                      // pages, a ramp of many levels for others
  uint32_t seed = 0;
};

// Distinct bytes for each row; bits beyond the right edge are set too, so
// that their handling shows. Bilevel only.
Rows patternRows(uint32_t width, uint32_t rows, uint32_t seed);

// The rows an input page holds (its data or its pattern).
Rows specRows(const PageSpec& inputPage);

// Writes `pages` as one file, a BigTIFF when `big`. Returns false on any
// libtiff failure.
bool writeTiff(const std::string& path, const std::vector<PageSpec>& pages, bool big = false);

// Reads every row of the current page, from row 0 upwards.
Rows readRows(TIFF* tif);

// Bits beyond `width` cleared, for comparing rows that went through a codec
// that does not keep them.
Rows maskPadding(Rows rows, uint32_t width);

Row invertRow(Row row);
Row orRows(const Row& a, const Row& b);

// One directory of a classic TIFF as it stands in the bytes (libtiff has no
// way to list a directory's tags, nor to say where its next pointer is).
struct DirectoryInfo {
  uint32_t offset;    // where the directory starts
  uint32_t nextAt;    // where its pointer to the next directory is
  std::vector<uint16_t> tags;
};

// The chain of directories, from the bytes; stops at a loop or at damage.
std::vector<DirectoryInfo> directories(const std::string& bytes);

// Where the values of `tag` in directory `dir` stand in the file (inside the
// entry or where it points); 0 when the field is not there.
uint32_t valuesAt(const std::string& bytes, size_t dir, uint16_t tag);

// Sets `tag` in directory `dir` to the one value `value`, retyped as a LONG
// so that any 32-bit value fits. The field must hold one value.
void setTag(std::string* bytes, size_t dir, uint16_t tag, uint32_t value);

// The 32-bit value at `at`, in the file's own byte order.
uint32_t read32(const std::string& bytes, uint32_t at);

// Overwrites the 32-bit value at `at` in the file's own byte order.
void patch32(std::string* bytes, uint32_t at, uint32_t value);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes, even after a failed assertion.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

#endif  // FINEFAX_TIFF_FIXTURE_H
