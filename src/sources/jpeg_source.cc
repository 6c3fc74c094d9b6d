// A JPEG file as a one-page source: decoded by libjpeg a row at a time and
// made grey as a TIFF page of the same samples is (image/grey_rows.h). A
// YCbCr image is read as its Y component, which is its luminance by the
// same weights; Adobe's CMYK is stored inverted (APP14 "Adobe": 0 is full
// ink) and turned back. The density comes from JFIF or, without one there,
// from EXIF, and EXIF's Orientation says how the rows are stored.
#include "sources/jpeg_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "finefax.h"
#include "image/grey_rows.h"
#include "pages/grey_page.h"
#include "pages/page_checks.h"
#include "sources/jpeg_decode.h"

namespace {

// A uniform 8x8 block in two Huffman codes of a bit each: 64 samples in two
// bits, 256 a byte; a 4:2:0 colour image, 512. Twice that is no honest JPEG.
constexpr uint64_t kJpegPixelsPerByte = 1024;

uint16_t get16(const uint8_t* p, bool big) {
  return static_cast<uint16_t>(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}
uint32_t get32(const uint8_t* p, bool big) {
  return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
             : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

}  // namespace

ExifFacts parseExif(const uint8_t* data, size_t size) {
  ExifFacts facts;
  static const char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size < 6 + 8 || std::memcmp(data, kExif, 6) != 0) return facts;
  const uint8_t* tiff = data + 6;
  const size_t n = size - 6;
  bool big;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    big = false;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    big = true;
  } else {
    return facts;
  }
  if (get16(tiff + 2, big) != 42) return facts;
  const uint32_t ifd = get32(tiff + 4, big);
  if (ifd > n || n - ifd < 2) return facts;
  const uint32_t entries = get16(tiff + ifd, big);
  double xRes = 0;
  double yRes = 0;
  uint16_t unit = 2;  // EXIF's default: inches
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t at = uint64_t{ifd} + 2 + uint64_t{i} * 12;
    if (at + 12 > n) break;
    const uint8_t* e = tiff + at;
    const uint16_t tag = get16(e, big);
    const uint16_t type = get16(e + 2, big);
    const uint32_t count = get32(e + 4, big);
    if (count != 1) continue;
    if (type == 3 && (tag == 0x0112 || tag == 0x0128)) {  // SHORT, in the entry
      const uint16_t v = get16(e + 8, big);
      if (tag == 0x0112 && v >= 1 && v <= 8) facts.orientation = v;
      if (tag == 0x0128) unit = v;
    } else if (type == 5 && (tag == 0x011a || tag == 0x011b)) {  // RATIONAL, where the entry points
      const uint32_t off = get32(e + 8, big);
      if (off > n || n - off < 8) continue;
      const uint32_t num = get32(tiff + off, big);
      const uint32_t den = get32(tiff + off + 4, big);
      if (den == 0) continue;
      (tag == 0x011a ? xRes : yRes) = static_cast<double>(num) / den;
    }
  }
  if (xRes > 0 && yRes > 0 && (unit == 2 || unit == 3)) {
    const double perInch = unit == 3 ? 2.54 : 1.0;
    facts.xDpi = xRes * perInch;
    facts.yDpi = yRes * perInch;
  }
  return facts;
}

JpegSource::JpegSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

JpegSource::~JpegSource() {
  if (state_) jpegDestroy(state_.get());
  if (fd_ >= 0) close(fd_);
}

// A warning about the markers before the image data (an unknown JFIF
// version, say) is said and no more; one while the image data decodes is
// corrupt data, and the rows from there on are damaged.
void JpegSource::takeWarnings(bool damage) {
  if (state_->warnings == state_->warningsTaken) return;
  state_->warningsTaken = state_->warnings;
  reportLibraryMessage("libjpeg", state_->warning);
  if (damage) damagedFrom_ = std::min(damagedFrom_, rowsRead_);
}

SourceStep JpegSource::nextPage(SourcePage* page, std::string* why) {
  if (pageGiven_) return SourceStep::End;
  pageGiven_ = true;
  struct stat st {};
  const uint64_t bytes = fstat(fd_, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  state_.reset(new JpegState);
  if (lseek(fd_, 0, SEEK_SET) != 0 || !jpegCreate(state_.get(), fd_, static_cast<long>(kMaxHeldBytes)) ||
      !jpegReadHeader(state_.get())) {
    *why = std::string("not a JPEG file that can be read: ") + state_->failure;
    failed_ = true;
    return SourceStep::Failed;
  }
  takeWarnings(false);
  jpeg_decompress_struct& info = state_->info;
  const std::string size = std::to_string(info.image_width) + "x" + std::to_string(info.image_height);
  if (info.image_width > kMaxPageWidth) {
    *why = "page too large (" + size + ")";
    failed_ = true;
    return SourceStep::Lost;
  }
  const uint64_t pixels = uint64_t{info.image_width} * info.image_height;
  *why = sourceDecodingFits(bytes, kJpegPixelsPerByte, pixels, size);
  if (!why->empty()) {
    failed_ = true;
    return SourceStep::Lost;
  }
  // What the samples are, and what libjpeg is asked to hand over.
  std::string kind;
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      kind = "grey";
      info.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_YCbCr:
      kind = "YCbCr";
      info.out_color_space = JCS_GRAYSCALE;  // Y, its luminance
      break;
    case JCS_RGB:
      kind = "RGB";
      info.out_color_space = JCS_RGB;
      form_.colour = SampleColour::Rgb;
      form_.samples = 3;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      kind = info.jpeg_color_space == JCS_YCCK ? "YCCK" : "CMYK";
      info.out_color_space = JCS_CMYK;
      form_.colour = SampleColour::Cmyk;
      form_.samples = 4;
      invert_ = info.saw_Adobe_marker != 0;
      if (invert_) kind += " (Adobe)";
      break;
    default:
      *why = "JPEG of " + std::to_string(info.num_components) + " components in an unknown colour space cannot be "
             "converted";
      failed_ = true;
      return SourceStep::Lost;
  }
  page->width = info.image_width;
  page->rows = info.image_height;
  page->form = "JPEG " + kind + " " + std::to_string(info.data_precision) + "-bit" +
               (info.progressive_mode ? ", progressive" : "");
  // A progressive image is decoded whole into coefficients, 128 bytes an
  // 8x8 block of each component, before its first row.
  if (info.progressive_mode || info.buffered_image) {
    uint64_t held = 0;
    for (int c = 0; c < info.num_components; ++c) {
      const jpeg_component_info& comp = info.comp_info[c];
      const uint64_t v = static_cast<uint64_t>(std::max(comp.v_samp_factor, 1));
      const uint64_t tall = (uint64_t{comp.height_in_blocks} + v - 1) / v * v;
      held += uint64_t{comp.width_in_blocks} * tall * sizeof(JBLOCK);
    }
    page->heldBytes = held;
  }
  // The density: JFIF's (1 per inch, 2 per centimetre; 0 is an aspect
  // ratio only), else EXIF's.
  ExifFacts exif;
  for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1) {
      exif = parseExif(m->data, m->data_length);
      break;
    }
  }
  page->orientation = exif.orientation;
  double x = exif.xDpi;
  double y = exif.yDpi;
  if (info.saw_JFIF_marker && (info.density_unit == 1 || info.density_unit == 2) && info.X_density > 0 &&
      info.Y_density > 0) {
    const double perInch = info.density_unit == 2 ? 2.54 : 1.0;
    x = info.X_density * perInch;
    y = info.Y_density * perInch;
  }
  // The density is across and down the rows as stored.
  if (densityPlausible(page->width, page->rows, x, y, &page->note)) {
    page->xDpi = x;
    page->yDpi = y;
  }
  width_ = info.image_width;
  rows_ = info.image_height;
  return SourceStep::Page;
}

bool JpegSource::readRow(uint8_t* row, std::string* why) {
  if (failed_ || rowsRead_ >= rows_) {
    *why = "no more rows";
    return false;
  }
  if (!started_) {
    started_ = true;
    const bool ok = jpegStart(state_.get());
    takeWarnings(true);
    if (!ok || state_->info.output_width != width_) {
      failed_ = true;
      *why = std::string("libjpeg: ") + (ok ? "unexpected output width" : state_->failure);
      return false;
    }
    samples_.resize(size_t{width_} * static_cast<size_t>(state_->info.output_components));
  }
  uint8_t* into = form_.colour == SampleColour::Grey ? row : samples_.data();
  const bool ok = jpegReadRow(state_.get(), into);
  takeWarnings(true);
  if (!ok) {
    failed_ = true;
    *why = std::string("libjpeg: ") + state_->failure;
    return false;
  }
  ++rowsRead_;
  if (form_.colour == SampleColour::Grey) return true;
  if (invert_) {
    for (uint8_t& v : samples_) v = static_cast<uint8_t>(255 - v);
  }
  const uint8_t* planes[] = {samples_.data()};
  greyRow(form_, planes, width_, row);
  return true;
}

uint32_t JpegSource::damagedRows() const { return rowsRead_ > damagedFrom_ ? rowsRead_ - damagedFrom_ : 0; }
