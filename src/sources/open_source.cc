// Which reader takes a document: one per kind sniffInput finds.
#include <unistd.h>

#include <utility>

#include "finefax.h"
#include "sources/page_source.h"
#include "sources/jpeg_source.h"
#include "sources/pdf_source.h"
#include "sources/png_source.h"

namespace {

// A document of a kind this build has no reader for: it says so, and has no
// page.
class UnreadSource final : public PageSource {
 public:
  UnreadSource(int fd, std::string what) : fd_(fd), what_(std::move(what)) {}
  ~UnreadSource() override { close(fd_); }
  SourceStep nextPage(SourcePage*, std::string* why) override {
    *why = what_;
    return SourceStep::Failed;
  }
  bool readRow(uint8_t*, std::string* why) override {
    *why = what_;
    return false;
  }

 private:
  int fd_;
  std::string what_;
};

}  // namespace

std::unique_ptr<PageSource> openPageSource(InputKind kind, int fd, const std::string& name) {
  SourceOptions options;
  options.normal = runOptions.compressMode;
  options.turnRight = runOptions.turnRight;
  switch (kind) {
    case InputKind::Pdf: {
      auto pdf = std::make_unique<PdfSource>(fd, name, options);  // keeps a descriptor of its own
      close(fd);
      return pdf;
    }
    case InputKind::Jpeg:
      return std::make_unique<JpegSource>(fd, name);
    case InputKind::Png:
      return std::make_unique<PngSource>(fd, name);
    case InputKind::Tiff:
    case InputKind::Unknown:
      break;
  }
  return std::make_unique<UnreadSource>(fd, "not " + std::string(kKindsRead));
}
