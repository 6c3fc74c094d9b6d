// A PNG file as a one-page source: decoded by libpng a row at a time and
// made grey as a TIFF page of the same samples is (image/grey_rows.h), alpha
// composited over white paper. A palette's transparency (tRNS) is composited
// into its entries once; a grey or RGB image's becomes an alpha sample. The
// density comes from pHYs, in pixels per metre.
#include "sources/png_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "finefax.h"
#include "pages/page_checks.h"
#include "sources/png_decode.h"

namespace {

// zlib's longest match, 258 bytes, in a bit or two (as for a TIFF page's
// Deflate strips): no honest PNG's image data inflates further.
constexpr uint64_t kPngBytesPerByte = 1040;
// What libpng may hold of one ancillary chunk (a colour profile, a
// compressed text), and the rows the grey scaler takes.
constexpr size_t kMaxChunkBytes = size_t{8} << 20;
constexpr uint32_t kMaxPngRows = uint32_t{1} << 24;

constexpr uint32_t kFull = 65535;

bool littleEndian() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace

PngSource::PngSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

PngSource::~PngSource() {
  if (state_) pngDestroy(state_.get());
  if (fd_ >= 0) close(fd_);
}

// A warning before the image data (a colour profile libpng does not like,
// say) is said and no more; one while the rows decode (a checksum that
// fails) is damage, the rows from there on.
void PngSource::takeWarnings(bool damage) {
  if (state_->warnings == state_->warningsTaken) return;
  state_->warningsTaken = state_->warnings;
  reportLibraryMessage("libpng", state_->warning);
  if (damage) damagedFrom_ = std::min(damagedFrom_, rowsRead_);
}

SourceStep PngSource::nextPage(SourcePage* page, std::string* why) {
  if (pageGiven_) return SourceStep::End;
  pageGiven_ = true;
  struct stat st {};
  const uint64_t bytes = fstat(fd_, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  state_.reset(new PngState);
  PngState* s = state_.get();
  if (lseek(fd_, 0, SEEK_SET) != 0 || !pngCreate(s, fd_, kMaxPageWidth, kMaxPngRows, kMaxChunkBytes) ||
      !pngReadInfo(s)) {
    *why = std::string("not a PNG file that can be read: ") + s->failure;
    failed_ = true;
    return SourceStep::Failed;
  }
  takeWarnings(false);
  const uint32_t width = png_get_image_width(s->png, s->info);
  const uint32_t rows = png_get_image_height(s->png, s->info);
  const int bits = png_get_bit_depth(s->png, s->info);
  const int colourType = png_get_color_type(s->png, s->info);
  const bool transparency = png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
  const std::string size = std::to_string(width) + "x" + std::to_string(rows);
  // The image data as inflated: a filter byte and the row's samples, each row.
  *why = sourceDecodingFits(bytes, kPngBytesPerByte, (png_get_rowbytes(s->png, s->info) + 1) * uint64_t{rows}, size);
  if (!why->empty()) {
    failed_ = true;
    return SourceStep::Lost;
  }
  std::string kind;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    kind = "palette";
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(s->png, s->info, &palette, &entries);
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (transparency) png_get_tRNS(s->png, s->info, &alpha, &alphas, nullptr);
    // An index past the palette is black, as libpng makes it.
    form_.paletteLuminance.fill(0);
    for (int i = 0; i < entries && i < 256 && palette != nullptr; ++i) {
      uint32_t v = rgbLuminance16(palette[i].red * 257u, palette[i].green * 257u, palette[i].blue * 257u);
      if (alpha != nullptr && i < alphas) {
        // Over white paper, as an unassociated alpha sample is.
        const uint32_t a = alpha[i] * 257u;
        v = static_cast<uint32_t>((uint64_t{v} * a + uint64_t{kFull} * (kFull - a) + kFull / 2) / kFull);
      }
      form_.paletteLuminance[static_cast<size_t>(i)] = static_cast<uint16_t>(v);
    }
  } else {
    kind = (colourType & PNG_COLOR_MASK_COLOR) != 0 ? "RGB" : "grey";
  }
  int passes = 1;
  if (!pngPrepare(s, bits == 16 && littleEndian(), transparency && colourType != PNG_COLOR_TYPE_PALETTE,
                  &passes)) {
    *why = std::string("libpng: ") + s->failure;
    failed_ = true;
    return SourceStep::Lost;
  }
  takeWarnings(false);
  // A chunk before the image data that fails its checksum is damage to
  // the whole page, whatever libpng did with it: a transparency or palette
  // chunk dropped, or used as damaged, changes every pixel it covers, and
  // one whose name is damaged cannot be told from one that never mattered.
  if (s->badChecksums > 0) damagedFrom_ = 0;
  const int type = png_get_color_type(s->png, s->info);
  form_.bits = static_cast<uint16_t>(png_get_bit_depth(s->png, s->info));
  form_.samples = png_get_channels(s->png, s->info);
  form_.colour = type == PNG_COLOR_TYPE_PALETTE         ? SampleColour::Palette
                 : (type & PNG_COLOR_MASK_COLOR) != 0 ? SampleColour::Rgb
                                                        : SampleColour::Grey;
  if ((type & PNG_COLOR_MASK_ALPHA) != 0) {
    form_.alpha = AlphaKind::Unassociated;
    form_.alphaSample = static_cast<uint16_t>(form_.samples - 1);
  }
  const uint32_t channels = form_.colour == SampleColour::Rgb ? 3 : 1;
  rowBytes_ = png_get_rowbytes(s->png, s->info);
  if (form_.samples < channels || rowBytes_ != (uint64_t{width} * form_.samples * form_.bits + 7) / 8) {
    *why = "PNG " + kind + " of " + std::to_string(bits) + "-bit samples cannot be converted";
    failed_ = true;
    return SourceStep::Lost;
  }
  width_ = width;
  rows_ = rows;
  interlaced_ = passes > 1;
  page->width = width;
  page->rows = rows;
  page->form = "PNG " + kind + " " + std::to_string(bits) + "-bit" +
               ((colourType & PNG_COLOR_MASK_ALPHA) != 0 ? " with alpha" : transparency ? " with transparency" : "") +
               (interlaced_ ? ", interlaced" : "");
  // Adam7 spreads every row over seven passes: the image is held whole.
  if (interlaced_) {
    const uint64_t whole = rowBytes_ * rows;
    if (whole > kMaxPageBytes) {
      *why = "page too large (" + size + "), interlaced: it would be held whole";
      failed_ = true;
      return SourceStep::Lost;
    }
    page->heldBytes = whole;
  }
  png_uint_32 x = 0;
  png_uint_32 y = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  if (png_get_pHYs(s->png, s->info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x > 0 && y > 0) {
    const double dpiX = x * 0.0254;
    const double dpiY = y * 0.0254;
    if (densityPlausible(width, rows, dpiX, dpiY, &page->note)) {
      page->xDpi = dpiX;
      page->yDpi = dpiY;
    }
  }
  return SourceStep::Page;
}

// Reads every pass into the image, once. A failure partway leaves every row
// part decoded: all of them are damaged, and written as far as they came.
void PngSource::readInterlaced() {
  imageRead_ = true;
  samples_.assign(static_cast<size_t>(rowBytes_ * rows_), 0xff);
  std::vector<uint8_t*> rowPointers(rows_);
  for (uint32_t r = 0; r < rows_; ++r) rowPointers[r] = samples_.data() + r * rowBytes_;
  const bool ok = pngReadImage(state_.get(), rowPointers.data());
  takeWarnings(true);
  if (!ok) {
    reportLibraryMessage("libpng", state_->failure);
    damagedFrom_ = 0;
  }
}

bool PngSource::readRow(uint8_t* row, std::string* why) {
  if (failed_ || rowsRead_ >= rows_) {
    *why = "no more rows";
    return false;
  }
  const uint8_t* samples;
  if (interlaced_) {
    if (!imageRead_) readInterlaced();
    samples = samples_.data() + rowsRead_ * rowBytes_;
  } else {
    if (samples_.empty()) samples_.resize(static_cast<size_t>(rowBytes_));
    const bool ok = pngReadRow(state_.get(), samples_.data());
    takeWarnings(true);
    if (!ok) {
      failed_ = true;
      *why = std::string("libpng: ") + state_->failure;
      return false;
    }
    samples = samples_.data();
  }
  ++rowsRead_;
  const uint8_t* planes[] = {samples};
  greyRow(form_, planes, width_, row);
  return true;
}

uint32_t PngSource::damagedRows() const { return rowsRead_ > damagedFrom_ ? rowsRead_ - damagedFrom_ : 0; }
