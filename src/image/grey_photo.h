// The photo stages of making a grey page bilevel (grey_binarize.cc runs
// them): finding the picture areas of a page, the paper under them, and
// halftoning them. Internal to src/image/.
#ifndef FINEFAX_GREY_PHOTO_H
#define FINEFAX_GREY_PHOTO_H

#include <cstdint>

#include "image/buffer.h"
#include "image/grey_tiles.h"

namespace binarize {

// Photos are looked for against paper from this far round: pictures up to
// 256 pixels (3 cm) show their tones whole, larger ones a wide rim.
constexpr uint32_t kPhotoReach = 16;
// A page whose photo areas cover this share of it is a photograph.
constexpr Share kPhotographShare = {1, 2};

// What a tile of a photo grid is: 0 none, kPicture in an area halftoned as
// a picture, or kFill and above in a flat fill, drawn as a light pattern
// over its whole area, the cell holding the fill's level (normalised, in
// steps of 2).
constexpr uint8_t kPicture = 1;
constexpr uint8_t kFill = 2;
constexpr uint8_t fillCell(int level) { return static_cast<uint8_t>(kFill + (level < 0 ? 0 : level > 255 ? 255 : level) / 2); }
constexpr int fillLevel(uint8_t cell) { return (cell - kFill) * 2 + 1; }

// Marks the tiles of photo areas of `grey` (width x rows; rows marked in
// `blank` are white only) in `photo`, a grid of the page's tiles, 0
// throughout on entry, kPicture or a fill's cell; `lightest` is each tile's
// lightest pixel and `paper` the paper's shade per tile, taken from
// kPhotoReach tiles round. False when memory is short.
bool findPhotos(const uint8_t* grey, uint32_t width, uint32_t rows, const Buffer<uint8_t>& blank, const Grid& lightest,
                const Grid& paper, Grid* photo);

// Sets *ink when the page holds ink (text, line art) apart from its photo
// areas and a tile round them. False when memory is short.
bool inkBesidePhotos(const uint8_t* grey, uint32_t width, uint32_t rows, const Buffer<uint8_t>& blank,
                     const Grid& paper, const Grid& photo, bool* ink);

// Replaces the background `bg` under photo tiles, and a tile round them, by
// the paper round them. False when memory is short.
bool fillUnderPhotos(const Grid& photo, Grid* bg);

// Halftones the pixels of `norm` whose tile is marked in `photo` into the
// packed page `out` (rows of packedStride(width) bytes, 1 = black), leaving
// its other pixels as they are. False when memory is short.
bool halftone(const uint8_t* norm, uint32_t width, uint32_t rows, const Grid& photo, uint8_t* out);

}  // namespace binarize

#endif  // FINEFAX_GREY_PHOTO_H
