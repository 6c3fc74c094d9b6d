// JPEG files as a page source (jpeg_source.cc): one page, its rows decoded
// by libjpeg as they are asked for.
#ifndef FINEFAX_JPEG_SOURCE_H
#define FINEFAX_JPEG_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/grey_rows.h"
#include "sources/page_source.h"

struct JpegState;

// What an APP1 Exif marker's first directory says; orientation 1 and no
// density when it says nothing, or cannot be read.
struct ExifFacts {
  uint16_t orientation = 1;  // TIFF Orientation, 1 to 8
  double xDpi = 0;
  double yDpi = 0;
};

// Reads the marker's `size` bytes ("Exif\0\0" and a TIFF header): IFD0's
// Orientation, XResolution, YResolution and ResolutionUnit. Every offset is
// checked against `size`.
ExifFacts parseExif(const uint8_t* data, size_t size);

class JpegSource final : public PageSource {
 public:
  // Reads `fd` (a seekable file, owned from here on) from its start.
  JpegSource(int fd, std::string name);
  ~JpegSource() override;

  SourceStep nextPage(SourcePage* page, std::string* why) override;
  bool readRow(uint8_t* row, std::string* why) override;
  uint32_t damagedRows() const override;

 private:
  void takeWarnings(bool damage);

  int fd_;
  std::string name_;
  std::unique_ptr<JpegState> state_;
  bool pageGiven_ = false;
  bool started_ = false;
  bool failed_ = false;
  SampleForm form_;      // what libjpeg hands over: grey, RGB or CMYK
  bool invert_ = false;  // Adobe's CMYK, 0 for full ink
  uint32_t width_ = 0;
  uint32_t rows_ = 0;
  uint32_t rowsRead_ = 0;
  uint32_t damagedFrom_ = UINT32_MAX;  // the row read when libjpeg first warned
  std::vector<uint8_t> samples_;
};

#endif  // FINEFAX_JPEG_SOURCE_H
