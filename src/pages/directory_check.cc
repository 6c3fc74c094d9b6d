// The page directory as the file holds it. libtiff reads a directory's
// entry table whole or not at all, but a value stored outside the table that
// runs past the end of the file only draws a warning ("IO error during
// reading of ...; tag ignored"), the field left unset; and a next-page
// pointer the file ends inside reads as the end of the chain, without a word.
// A cut file would so lose pages, or convert them wrongly, and end with
// status 0. This walk of the table, through the handle's own read procedure,
// finds both, and the strips (or tiles) a page lists beyond those its size
// needs.
#include "pages/page_checks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "finefax.h"

namespace {

uint64_t fileSize(TIFF* input) { return TIFFGetSizeProc(input)(TIFFClientdata(input)); }

// Reads `size` bytes at `offset`. libtiff seeks before each read of its own,
// so moving the handle's position here disturbs nothing.
bool readAt(TIFF* input, uint64_t offset, void* buffer, uint64_t size) {
  const thandle_t handle = TIFFClientdata(input);
  if (TIFFGetSeekProc(input)(handle, offset, SEEK_SET) != offset) return false;
  return TIFFGetReadProc(input)(handle, buffer, static_cast<tmsize_t>(size)) == static_cast<tmsize_t>(size);
}

// Numbers in the file's byte order.
struct Layout {
  bool big;      // BigTIFF: 8-byte counts and offsets
  bool swapped;  // the file's byte order is not the machine's
  uint64_t get(const uint8_t* at, unsigned bytes) const {
    if (bytes == 2) {
      uint16_t v;
      std::memcpy(&v, at, 2);
      if (swapped) TIFFSwabShort(&v);
      return v;
    }
    if (bytes == 4) {
      uint32_t v;
      std::memcpy(&v, at, 4);
      if (swapped) TIFFSwabLong(&v);
      return v;
    }
    uint64_t v;
    std::memcpy(&v, at, 8);
    if (swapped) TIFFSwabLong8(&v);
    return v;
  }
  unsigned countBytes() const { return big ? 8 : 2; }
  unsigned entryBytes() const { return big ? 20 : 12; }
  unsigned offsetBytes() const { return big ? 8 : 4; }  // also the room for a value inside the entry
};

// Bytes per value of a TIFF field type; 0 for a type libtiff skips.
unsigned typeBytes(uint16_t type) {
  switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
      return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT:
      return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
    case TIFF_IFD:
      return 4;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_DOUBLE:
    case TIFF_LONG8:
    case TIFF_SLONG8:
    case TIFF_IFD8:
      return 8;
    default:
      return 0;
  }
}

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint64_t count = 0;
  const uint8_t* value = nullptr;  // the value field inside the table
};

// Value `index` of an unsigned integer field, inside the entry or where it
// points. False when it cannot be read.
bool element(TIFF* input, const Layout& layout, const Entry& e, uint64_t index, uint64_t* value) {
  const unsigned width = typeBytes(e.type);
  if (e.type != TIFF_SHORT && e.type != TIFF_LONG && e.type != TIFF_LONG8) return false;
  if (index >= e.count) return false;
  if (e.count * width <= layout.offsetBytes()) {
    *value = layout.get(e.value + index * width, width);
    return true;
  }
  uint8_t bytes[8];
  const uint64_t at = layout.get(e.value, layout.offsetBytes());
  if (at > UINT64_MAX - (index + 1) * width || !readAt(input, at + index * width, bytes, width)) return false;
  *value = layout.get(bytes, width);
  return true;
}

// True when the entry's values lie outside the table and run past `size`.
bool valuesBeyond(const Layout& layout, const Entry& e, uint64_t size) {
  const unsigned width = typeBytes(e.type);
  if (e.count > size / width + 1) return true;  // more than any file of this size holds
  if (e.count * width <= layout.offsetBytes()) return false;
  const uint64_t at = layout.get(e.value, layout.offsetBytes());
  return at > size || e.count * width > size - at;
}

// Fields the page's rows depend on: without one of them the page cannot be
// told, and is not guessed.
bool rowsDependOn(uint16_t tag) {
  switch (tag) {
    case TIFFTAG_IMAGEWIDTH:
    case TIFFTAG_IMAGELENGTH:
    case TIFFTAG_BITSPERSAMPLE:
    case TIFFTAG_COMPRESSION:
    case TIFFTAG_PHOTOMETRIC:
    case TIFFTAG_FILLORDER:
    case TIFFTAG_STRIPOFFSETS:
    case TIFFTAG_SAMPLESPERPIXEL:
    case TIFFTAG_ROWSPERSTRIP:
    case TIFFTAG_STRIPBYTECOUNTS:
    case TIFFTAG_PLANARCONFIG:
    case TIFFTAG_GROUP3OPTIONS:
    case TIFFTAG_GROUP4OPTIONS:
    case TIFFTAG_COLORMAP:
      return true;
    default:
      return false;
  }
}

std::string fieldName(TIFF* input, uint16_t tag) {
  // TIFFFieldWithTag would complain, through the page's messages, of a tag
  // it does not know.
  const TIFFField* field = TIFFFindField(input, tag, TIFF_ANY);
  return field != nullptr ? TIFFFieldName(field) : "tag " + std::to_string(tag);
}

}  // namespace

DirectoryCheck checkDirectory(TIFF* input) {
  DirectoryCheck check;
  const Layout layout{TIFFIsBigTIFF(input) != 0, TIFFIsByteSwapped(input) != 0};
  const uint64_t size = fileSize(input);
  const uint64_t at = TIFFCurrentDirOffset(input);
  uint8_t countField[8];
  if (at > size || size - at < layout.countBytes() || !readAt(input, at, countField, layout.countBytes())) {
    check.nextCut = true;
    return check;
  }
  const uint64_t tableAt = at + layout.countBytes();
  const uint64_t room = size - tableAt;
  // libtiff reads no directory of more than 65535 entries.
  const uint64_t entries = std::min<uint64_t>(layout.get(countField, layout.countBytes()), 0xffff);
  const uint64_t tableBytes = entries * layout.entryBytes();
  check.nextCut = tableBytes > room || room - tableBytes < layout.offsetBytes();
  std::vector<uint8_t> table(static_cast<size_t>(std::min(tableBytes, room)));
  if (!table.empty() && !readAt(input, tableAt, table.data(), table.size())) {
    check.nextCut = true;
    return check;
  }

  Entry rowsPerStrip, offsets, byteCounts, tileOffsets;
  for (size_t e = 0; e + layout.entryBytes() <= table.size(); e += layout.entryBytes()) {
    Entry entry;
    const uint8_t* raw = table.data() + e;
    entry.tag = static_cast<uint16_t>(layout.get(raw, 2));
    entry.type = static_cast<uint16_t>(layout.get(raw + 2, 2));
    entry.count = layout.get(raw + 4, layout.big ? 8 : 4);
    entry.value = raw + (layout.big ? 12 : 8);
    const unsigned width = typeBytes(entry.type);
    if (width == 0) continue;
    if (valuesBeyond(layout, entry, size)) check.cutFields.push_back(entry.tag);
    if (entry.tag == TIFFTAG_ROWSPERSTRIP) rowsPerStrip = entry;
    if (entry.tag == TIFFTAG_STRIPOFFSETS) offsets = entry;
    if (entry.tag == TIFFTAG_STRIPBYTECOUNTS) byteCounts = entry;
    if (entry.tag == TIFFTAG_TILEOFFSETS) tileOffsets = entry;
  }

  uint32_t length = 0;
  TIFFGetField(input, TIFFTAG_IMAGELENGTH, &length);
  uint64_t rows = UINT32_MAX;
  if (!element(input, layout, rowsPerStrip, 0, &rows) || rows == 0) rows = UINT32_MAX;
  check.rowsPerStrip = rows;
  check.stripsNeeded = length == 0 ? 0 : (uint64_t{length} + rows - 1) / rows;
  // Samples in separate planes have strips of their own, plane after plane;
  // the last strip of the first plane is where a one-plane page ends.
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t samples = 1;
  TIFFGetFieldDefaulted(input, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  check.planes = planes;
  check.stripsListed = offsets.count;
  uint32_t width = 0;
  uint32_t tileWidth = 0;
  uint32_t tileLength = 0;
  TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &width);
  if (TIFFIsTiled(input) && TIFFGetField(input, TIFFTAG_TILEWIDTH, &tileWidth) == 1 &&
      TIFFGetField(input, TIFFTAG_TILELENGTH, &tileLength) == 1 && tileWidth > 0 && tileLength > 0) {
    check.tilesListed = tileOffsets.count;
    check.tilesNeeded = (uint64_t{width} + tileWidth - 1) / tileWidth * ((uint64_t{length} + tileLength - 1) / tileLength);
  }
  if (check.stripsNeeded > 0) {
    const uint64_t last = check.stripsNeeded - 1;
    check.lastStripKnown = element(input, layout, offsets, last, &check.lastStripOffset) &&
                           element(input, layout, byteCounts, last, &check.lastStripBytes);
  }
  return check;
}

bool acceptDirectory(TIFF* input, const DirectoryCheck& check, uint32_t page) {
  if (!check.cutFields.empty()) {
    bool refused = false;
    bool resolution = false;
    std::string names;
    for (const uint16_t tag : check.cutFields) {
      refused = refused || rowsDependOn(tag);
      resolution = resolution || tag == TIFFTAG_YRESOLUTION || tag == TIFFTAG_RESOLUTIONUNIT;
      names += (names.empty() ? "" : ", ") + fieldName(input, tag);
    }
    const char* what = refused      ? "page not converted"
                       : resolution ? "converted as a page without a vertical resolution"
                                    : "converted without them";
    reportLost(runOptions.inputName, page,
               "its directory is cut short (the values of " + names + " lie beyond the end of the file); " + what);
    if (refused) {
      reportChainCut(check, page, page);
      return false;
    }
  }
  if (check.stripsNeeded > 0 && check.stripsListed > check.stripsNeeded * check.planes) {
    reportLost(runOptions.inputName, page,
               "its directory lists " + std::to_string(check.stripsListed) + " strips, of which its rows fill " +
                   std::to_string(check.stripsNeeded * check.planes) + "; the rows of the others are not converted");
  }
  // Tiles are laid out by the page's width as well as its length: one
  // lowered to fewer tiles across puts the tiles of its rows out of place.
  if (check.tilesNeeded > 0 && check.tilesListed > check.tilesNeeded * check.planes) {
    reportLost(runOptions.inputName, page,
               "its directory lists " + std::to_string(check.tilesListed) + " tiles, of which its size fills " +
                   std::to_string(check.tilesNeeded * check.planes) +
                   "; the others are not converted, and its tiles may stand out of place");
  }
  reportChainCut(check, page, page);
  return true;
}

void reportChainCut(const DirectoryCheck& check, uint32_t page, uint32_t pagesSeen) {
  if (!check.nextCut) return;
  const char* where = page > 0 ? "its directory's pointer to the next page"
                               : "the pointer to the next page of a directory that is not a page";
  reportLost(runOptions.inputName, page,
             std::string("the file ends inside ") + where + "; pages after page " +
                 std::to_string(pagesSeen) + " could not be reached");
}
