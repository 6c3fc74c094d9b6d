// libFuzzer target: the tool's own page loop (copyPages with readPage and
// setPageFields) on an input held in memory, in every mode, with the
// output written to memory and then checked: every page that was written
// must read back whole. An input that is a JPEG, PNG or PDF document (by
// its first bytes, as the tool tells them) goes through the document page
// loop instead, its reader on an unnamed file of the bytes; a PDF is
// rendered here, under libFuzzer's own limits of time and memory.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include <memory>

#include "finefax.h"
#include "sources/jpeg_source.h"
#include "sources/page_source.h"
#include "sources/pdf_source.h"
#include "sources/png_source.h"

namespace {

constexpr uint32_t kPagesPerInput = 20;         // keeps each run short
// The PDF module built with the harness: it does not run beside it.
const bool kModuleNamed = (usePdfModule(FINEFAX_PDF_MODULE_PATH), true);

void quiet(const char*, const char*, va_list) {}

// A file held in memory that libtiff can read, write and seek like a real
// one. (libtiff's own stream wrappers cannot read back an output, which it
// needs to link a third page into the chain.)
struct MemoryFile {
  std::string bytes;
  uint64_t position = 0;
};

tmsize_t memoryRead(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size < 0 || f->position >= f->bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), f->bytes.size() - f->position);
  std::memcpy(buf, f->bytes.data() + f->position, n);
  f->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t memoryWrite(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size < 0) return -1;
  const uint64_t end = f->position + static_cast<uint64_t>(size);
  if (end > f->bytes.size()) f->bytes.resize(end);
  std::memcpy(f->bytes.data() + f->position, buf, static_cast<size_t>(size));
  f->position = end;
  return size;
}

toff_t memorySeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const uint64_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->bytes.size() : 0;
  f->position = base + offset;
  return f->position;
}

int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

// `options` may be null: libtiff's defaults.
TIFF* openMemory(MemoryFile* file, const char* name, const char* mode, TIFFOpenOptions* options = nullptr) {
  return TIFFClientOpenExt(name, mode, file, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize,
                           noMap, noUnmap, options);
}

// The output must hold exactly the pages the loop says it wrote, each with
// every row decodable.
void checkOutput(MemoryFile* file) {
  if (runState.pageCount == 0) return;
  file->position = 0;
  TiffHandle tif(openMemory(file, "output", "r"));
  if (!tif) std::abort();
  uint32_t pages = 0;
  do {
    ++pages;
    uint32_t length = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &length);
    TiffBuffer row(static_cast<uint8_t*>(_TIFFmalloc(TIFFScanlineSize(tif.get()))));
    for (uint32_t r = 0; r < length; ++r) {
      if (TIFFReadScanline(tif.get(), row.get(), r, 0) < 0) std::abort();
    }
  } while (TIFFReadDirectory(tif.get()) == 1);
  if (pages != runState.pageCount) std::abort();
}

// The document's reader on an unnamed file holding `bytes`; nullptr for a
// TIFF file or anything unknown.
std::unique_ptr<PageSource> openDocument(const std::string& bytes, InputKind kind) {
  if (kind == InputKind::Tiff || kind == InputKind::Unknown) return nullptr;
  const int fd = memfd_create("input", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || lseek(fd, 0, SEEK_SET) != 0) {
    std::abort();
  }
  switch (kind) {
    case InputKind::Jpeg:
      return std::make_unique<JpegSource>(fd, "input");
    case InputKind::Png:
      return std::make_unique<PngSource>(fd, "input");
    default: {
      SourceOptions options;
      options.normal = runOptions.compressMode;
      options.turnRight = runOptions.turnRight;
      PdfLimits limits;
      limits.inProcess = true;
      auto pdf = std::make_unique<PdfSource>(fd, "input", options, limits);
      close(fd);
      return pdf;
    }
  }
}

// A document's pages, in the modes that change how they are drawn: -c, and
// -p (photo halftone) on top.
void convertDocument(const std::string& bytes, InputKind kind) {
  for (const unsigned modes : {0u, 1u, 4u}) {
    initRunState();
    runOptions.compressMode = (modes & 1u) != 0;
    if ((modes & 4u) != 0) runOptions.greyTreatment = GreyTreatment::Photo;
    runOptions.inputName = "input";
    runState.outputName = "output";
    runState.library.show = false;
    std::unique_ptr<PageSource> source = openDocument(bytes, kind);
    MemoryFile out;
    TiffHandle output(openMemory(&out, "output", "w"));
    if (!output) std::abort();
    copySourcePages(output.get(), source.get(), bytes.size(), 0, kPagesPerInput - 1);
    if (!finishOutput(output.get())) std::abort();
    output.reset();
    source.reset();
    checkOutput(&out);
  }
}

}  // namespace

// LeakSanitizer's suppressions, read when the process starts (a harmless
// function without it). poppler looks a document's fonts up through
// fontconfig once a process and keeps what it found in its global
// parameters for the process's life: not a leak of any one input. The tool
// itself renders in a child that ends with _exit, where no leak check runs.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIFFSetErrorHandler(quiet);
  TIFFSetWarningHandler(quiet);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const InputKind kind = sniffInput(data, std::min(size, kSniffBytes));
  if (kind != InputKind::Tiff && kind != InputKind::Unknown) {
    convertDocument(bytes, kind);
    return 0;
  }
  // Every mode: -c or not, -f or not, and -f -p, whose halftone of a flat
  // grey gives rows of alternating pixels.
  for (const unsigned modes : {0u, 1u, 2u, 3u, 6u}) {
    initRunState();
    runOptions.compressMode = (modes & 1u) != 0;
    runOptions.fitMode = (modes & 2u) != 0;
    if ((modes & 4u) != 0) runOptions.greyTreatment = GreyTreatment::Photo;
    runOptions.inputName = "input";
    runState.outputName = "output";
    runState.library.show = false;
    MemoryFile in{bytes, 0};
    // The tool's own handlers and allocation limit, as the tool opens a file.
    const TiffOptions options = inputOptions();
    TiffHandle input(openMemory(&in, "input", "r", options.get()));
    if (!input) return 0;
    MemoryFile out;
    TiffHandle output(openMemory(&out, "output", "w"));
    if (!output) std::abort();
    copyPages(output.get(), input.get(), 0, kPagesPerInput - 1);
    // A write to memory cannot fail.
    if (!finishOutput(output.get())) std::abort();
    output.reset();
    input.reset();
    checkOutput(&out);
  }
  return 0;
}
