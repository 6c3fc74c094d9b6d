// PNG files as a page source (png_source.cc): one page, its rows decoded by
// libpng as they are asked for (an interlaced image whole, first).
#ifndef FINEFAX_PNG_SOURCE_H
#define FINEFAX_PNG_SOURCE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/grey_rows.h"
#include "sources/page_source.h"

struct PngState;

class PngSource final : public PageSource {
 public:
  // Reads `fd` (a seekable file, owned from here on) from its start.
  PngSource(int fd, std::string name);
  ~PngSource() override;

  SourceStep nextPage(SourcePage* page, std::string* why) override;
  bool readRow(uint8_t* row, std::string* why) override;
  uint32_t damagedRows() const override;

 private:
  void takeWarnings(bool damage);
  void readInterlaced();

  int fd_;
  std::string name_;
  std::unique_ptr<PngState> state_;
  bool pageGiven_ = false;
  bool failed_ = false;
  SampleForm form_;        // what libpng hands over, once transformed
  uint32_t width_ = 0;
  uint32_t rows_ = 0;
  uint64_t rowBytes_ = 0;
  bool interlaced_ = false;
  std::vector<uint8_t> samples_;  // one row, or the whole interlaced image
  bool imageRead_ = false;
  uint32_t rowsRead_ = 0;
  uint32_t damagedFrom_ = UINT32_MAX;
};

#endif  // FINEFAX_PNG_SOURCE_H
