// The few calls into poppler, in a module of their own (finefax-pdf.so,
// which alone links poppler) that the tool loads when it first reads a PDF:
// loading poppler and the dozen libraries under it costs every run some
// 8 M instructions, more than decoding a compressed fax page, and a run
// over TIFF pages needs none of it. The module and the tool are built
// together: the sizes of the table and of the two structs passed through
// it are checked, so that a module of another build (an old one left
// beside a new tool) is refused, not called with structs it lays out
// otherwise.
#ifndef FINEFAX_PDF_ENGINE_H
#define FINEFAX_PDF_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <string>

// What draw asks of the caller's plan, once it knows the page's box.
struct PdfDrawRequest {
  double xDpi = 0;
  double yDpi = 0;
  int quarterTurns = 0;  // clockwise, on top of the page's /Rotate
  bool antialias = false;
  bool textAntialias = false;
  bool textHinting = false;
};

// Pixels drawn, owned by the document until its next draw or close.
struct PdfImage {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int rows = 0;
  int stride = 0;
  bool grey = false;  // one byte a pixel, as asked
};

enum class PdfOpened { Open, Damaged, Locked, Empty };
enum class PdfDrawn { Drawn, NoPage, Refused, NotDrawn };

struct PdfEngine {
  size_t size;  // sizeof(PdfEngine) as the module was built
  uint32_t requestSize;  // sizeof(PdfDrawRequest), likewise
  uint32_t imageSize;    // sizeof(PdfImage)
  void (*setMessageSink)(void (*sink)(const std::string& text));
  // A document from memory (`data` outlives it), or null with *opened said.
  void* (*open)(const char* data, int size, PdfOpened* opened);
  void (*close)(void* document);
  int (*pageCount)(void* document);
  // Page `index` drawn as `plan` says from its crop box (in points) and
  // /Rotate (degrees); `plan` false, the page is Refused, not drawn.
  PdfDrawn (*draw)(void* document, int index,
                   bool (*plan)(double widthPoints, double heightPoints, int rotate, void* closure,
                                PdfDrawRequest* request),
                   void* closure, PdfImage* image);
};

// The module's one symbol.
extern "C" const PdfEngine* finefaxPdfEngine();

#endif  // FINEFAX_PDF_ENGINE_H
