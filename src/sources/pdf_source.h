// PDF documents as a PageSource: each page rendered in grey by poppler,
// straight at the resolution the fax page needs, and handed over as rows.
//
// Where the work lives:
//   planPdfRender    the page's render geometry: pure arithmetic on its
//                    crop box and /Rotate, testable without a document
//   PdfRenderer      poppler itself (a module loaded for the first PDF), in
//                    whatever process calls it
//   PdfSource        the renderer in a child process, page by page under
//                    limits of processor time and memory, its rows coming
//                    back through a pipe (or, for the fuzz target, in this
//                    process)
//
// Rendering untrusted documents is where the time and memory of a PDF
// library go: a few hundred bytes of tiling pattern can cost seconds and
// hundreds of megabytes, a crash of the library would cost the run and its
// output. So each page is rendered in a child under its own processor budget
// and an address-space limit; a page that passes them, or a crash, costs
// that page alone, and the next page is rendered by a new child. The child
// never returns into the tool: it ends with _exit, so no atexit handler or
// destructor of the parent's objects (the temporary output above all) runs
// in it.
#ifndef FINEFAX_PDF_SOURCE_H
#define FINEFAX_PDF_SOURCE_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/page_source.h"

// How poppler draws a page at one fax resolution.
struct PdfRenderStyle {
  // The render's resolution as a multiple of the fax page's own (204 x 196,
  // or 204 x 98 under -c): 1 renders straight at it, 2 at twice it in both
  // directions, for the grey scaler to bring down.
  double oversample = 1;
  // Under -c, render at 196 lines per inch (times the oversampling) and let
  // the grey scaler halve it, instead of an anisotropic 204 x 98 render.
  bool fromFine = false;
  bool antialias = false;      // vector anti-aliasing
  bool textAntialias = false;  // glyph anti-aliasing
  bool textHinting = false;    // FreeType hinting of glyphs
};

// The styles at fine and at normal resolution. The defaults are what the
// legibility bench (bench/pdf-bench.sh, bench/pdf-normal.sh,
// bench/legibility.sh, figures in docs/benchmarks.md) chose: at fine no
// anti-aliasing, which the binariser would have to undo, straight at the
// fax geometry. At normal a page of text and drawing is drawn straight at
// 204 x 98, without anti-aliasing, its glyphs hinted: FreeType fits each
// glyph to the rows it will be printed on, where a glyph drawn at 196 and
// then paired loses or merges the thin strokes that fall between two pairs (bench/pdf-normal.sh: pages under
// Ghostscript's device 17 of 61 so, 9 straight). A page that holds a
// picture (a scan above all) is drawn again at 196 lines per inch, its
// glyphs hinted and anti-aliased, and made bilevel there before its rows are
// taken in pairs (binarizeGreyPage's halve): drawn straight at 98, an
// image's thin horizontal strokes are averaged too pale (a scanned page read
// 74 % against 88 % so).
struct PdfRendering {
  PdfRenderStyle fine;
  PdfRenderStyle normal = [] {
    PdfRenderStyle s;
    s.textHinting = true;
    return s;
  }();
  // Under -c, a page whose render in `normal` holds a picture (pdfHoldsPicture)
  // is drawn again in this style; off, every page is drawn in `normal`.
  bool redrawPictures = true;
  // Under -c, a page of text whose hinted render in `normal` has lone
  // pixels (pdfLonePixels) is drawn again unhinted, and the render with
  // fewer kept: hinting that snaps a thin stroke between two rows can leave
  // a piece of a glyph apart from it (a thin typewriter face read "reset"
  // for "rest" so: shared-mime-info's program text, 94.3 % against 97.8 %
  // unhinted).
  bool unhintBrokenGlyphs = true;
  PdfRenderStyle normalPictures = [] {
    PdfRenderStyle s;
    s.fromFine = true;
    s.textAntialias = true;
    s.textHinting = true;
    return s;
  }();
};

// True when a grey render drawn without anti-aliasing holds a picture: an
// image, a scan or a smooth shading, which such a render shows as mid greys
// of different tones side by side, where text and flat fills drawn so are
// each one tone.
bool pdfHoldsPicture(const uint8_t* pixels, size_t stride, uint32_t width, uint32_t rows);

// Dark pixels (under 128) none of whose eight neighbours is dark, counted up
// to `most`: a glyph drawn whole leaves none, nor does a rule or a fill.
uint32_t pdfLonePixels(const uint8_t* pixels, size_t stride, uint32_t width, uint32_t rows, uint32_t most);

// What one page may cost the renderer. Honest pages (the Debian manuals, a
// scanned 600-dpi document, a 50-page report) take well under a second and
// some tens of megabytes each.
struct PdfLimits {
  uint32_t cpuSeconds = 4;                    // processor time per page
  // Processor time for all of the document's pages together: this much,
  // and a second for each documentBytesPerSecond bytes of the document. A
  // few kilobytes can hold hundreds of pages that each draw the same
  // costly pattern up to the page's limit; an honest page takes hundredths
  // of a second to half a second, and a page that costs that much in
  // drawing costs many kilobytes (a scan, a detailed drawing).
  uint32_t documentCpuSeconds = 8;
  uint32_t documentBytesPerSecond = 16 << 10;
  uint64_t addressSpace = uint64_t{1} << 30;  // the child's whole address space, plus the document's size
  bool inProcess = false;  // render here, without a child or limits: the fuzz target, under libFuzzer's own
};

// The render of one page, decided before anything is drawn.
struct PdfRenderPlan {
  double widthInches = 0;   // the page as it comes out, turned: across
  double lengthInches = 0;  // and down
  int quarterTurns = 0;     // the renderer's own rotation, clockwise, on top of /Rotate: 0, 1 (-r) or 3
  double xDpi = 0;          // the render's resolution
  double yDpi = 0;
  uint64_t width = 0;       // about the pixels poppler will draw (it rounds its own way)
  uint64_t rows = 0;
};

// Plans the render of a page whose crop box is `widthPoints` x
// `heightPoints` (as poppler gives it, before /Rotate) turned by `rotate`
// degrees (/Rotate: 0, 90, 180, 270). As a TIFF page is planned under -f: a
// landscape page wider than the fax page is turned a quarter (left, or right
// under -r), by the renderer; the page is drawn at 204 dpi across and 196 or
// 98 lines per inch (times the oversampling), except when it is wider than
// the fax page by more than its trim margin, where it is drawn smaller, at
// the fax width, so that a 200-inch page costs what a fax page costs.
// Returns false, with *why set, for a page box that is empty or not finite.
bool planPdfRender(double widthPoints, double heightPoints, int rotate, const SourceOptions& options,
                   const PdfRendering& rendering, PdfRenderPlan* plan, std::string* why);

// A page as rendered: page.rows rows of page.width bytes of 8-bit grey,
// `stride` bytes apart, owned by the renderer until its next render.
struct GreyPage {
  SourcePage page;
  const uint8_t* pixels = nullptr;
  size_t stride = 0;
};

// poppler on one document held in memory, in the calling process.
class PdfRenderer {
 public:
  // `sink` gets poppler's messages, one text each.
  using MessageSink = void (*)(const std::string& text, void* closure);

  PdfRenderer();
  ~PdfRenderer();
  PdfRenderer(const PdfRenderer&) = delete;
  PdfRenderer& operator=(const PdfRenderer&) = delete;

  // Opens the `size` bytes at `data`, which must outlive the renderer.
  // Returns false with *why set when the document cannot be opened, is
  // protected by a password, or has no pages. Nothing of the document is
  // run or fetched: poppler runs no JavaScript and follows no link.
  bool open(const char* data, size_t size, std::string* why);
  int pageCount() const;

  // Renders page `index` (from 0) into *out. Returns false with *why set
  // when the page cannot be rendered.
  bool render(int index, const SourceOptions& options, const PdfRendering& rendering, GreyPage* out,
              std::string* why);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Routes poppler's messages to `sink` (process-wide: poppler has one).
void setPdfMessageSink(PdfRenderer::MessageSink sink, void* closure);

// Loads the PDF module (pdf_engine.h), once a process; open does it when
// it has not been. Returns false with *why set when it cannot be loaded.
bool loadPdfModule(std::string* why);
// The module's path, for a program that is not the tool beside its module
// (the tests, the fuzz target): the tool finds it from where it runs.
void usePdfModule(const char* path);

// A PDF document's pages. The document is read from `fd` (a seekable file
// from offset 0; the source keeps its own descriptor), and named `name` in
// diagnostics. Poppler's messages are said on standard error as
// "finefax: NAME: page N: ...", counted with libtiff's in the run's cap.
class PdfSource : public PageSource {
 public:
  PdfSource(int fd, std::string name, SourceOptions options, PdfLimits limits = PdfLimits(),
            PdfRendering rendering = PdfRendering());
  ~PdfSource() override;

  SourceStep nextPage(SourcePage* page, std::string* why) override;
  bool readRow(uint8_t* row, std::string* why) override;
  // Every row of a page some of whose data poppler found damaged (a
  // compressed stream that ends early or does not decode): it draws what
  // it could, without the rest.
  uint32_t damagedRows() const override { return pageDamaged_ ? pageRows_ : 0; }

  // Pages the document has; 0 before the first nextPage, or when it could
  // not be opened.
  uint32_t pageCount() const { return pageCount_; }

 private:
  bool startChild(std::string* why);
  void stopChild();
  std::string childDeath();
  void reap(int* status);
  std::string documentBudgetText() const;
  double documentCpuUsed() const;
  bool readRecord(char* type, std::string* text);
  bool take(void* data, size_t size);
  void takeMessage(char type, const std::string& text, uint32_t page);
  bool mapDocument(std::string* why);

  int fd_ = -1;
  std::string name_;
  SourceOptions options_;
  PdfLimits limits_;
  PdfRendering rendering_;
  bool opened_ = false;
  bool failed_ = false;
  std::string failure_;
  uint32_t pageCount_ = 0;
  uint32_t next_ = 0;       // the page (from 0) nextPage hands over next
  uint64_t rowsLeft_ = 0;   // rows of the current page not yet read
  uint32_t width_ = 0;
  uint32_t pageRows_ = 0;
  bool pageDamaged_ = false;

  // In a child.
  pid_t child_ = -1;
  double cpuBudget_ = 0;    // the document's processor time, seconds
  double cpuSpent_ = 0;     // by the children that have ended
  double cpuAtOpen_ = 0;    // this process's own when the document was opened
  uint32_t childCap_ = 0;   // the whole seconds the running child may use
  bool documentSpent_ = false;  // a child ended at the document's limit
  int fromChild_ = -1;
  std::vector<uint8_t> buffer_;  // what the child sent, not yet taken
  size_t bufferAt_ = 0;
  size_t bufferEnd_ = 0;

  // In this process.
  const char* data_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<PdfRenderer> renderer_;
  GreyPage current_;
  uint64_t rowAt_ = 0;
};

#endif  // FINEFAX_PDF_SOURCE_H
