// Pages that come as grey rows rather than TIFF directories: PDF, JPEG and
// PNG documents. They hold no fax rows to copy, so every page of theirs is
// drawn anew on a fax page as -f draws a grey TIFF page: the same plan
// (pages/fit_page.h), the same scaling and binarisation (image/grey.h), the
// same writer. A source only says what each page is and hands over its rows,
// top to bottom.
//
// The pipeline, and where each stage lives:
//   source   a page's rows, top to bottom, and what the page is: TIFF
//            directories (pages/read_page.cc for bilevel strips; for any
//            other page pages/read_grey.cc, after its sample form
//            (pages/sample_form.h), with the strip audit beside it
//            (pages/strip_audit.h) and its admission by the run's budget
//            (pages/page_checks.h, data_budget.cc)), or a PageSource here
//   plan     planPage (pages/fit_page.h): geometry only, pure; the same page
//            and options give the same plan, and a plan is never changed
//            once the page's rows flow
//   image    scaling, turning, the row modes, binarisation (image/): rows of
//            bytes in memory, no TIFF (the build refuses a libtiff header
//            there); nothing in it fails once its sizes are accepted
//   sink     the output page and file (pages/copy_pages.cc, files/): a page
//            is written whole or reported lost, never half
//
// A new kind of document is a new PageSource in a file of its own here (and
// its first bytes in sniffInput, its reader in openPageSource): the plan,
// the image work and the sink take its rows as they take any other source's.
// What a source may rely on: once nextPage gives a Page, readRow is called
// for its rows in order, at most page.rows times, never again on that page
// once it returns false, and not at all when the page is refused first (by
// its size, or by what it holds with SourcePage::heldBytes against
// kMaxHeldBytes); then nextPage again. Its pages are numbered, reported and
// counted as lost for it.
#ifndef FINEFAX_PAGE_SOURCE_H
#define FINEFAX_PAGE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <tiffio.h>

// What the first bytes of an input say it is.
enum class InputKind {
  Tiff,  // "II*\0", "MM\0*" or BigTIFF's 43
  Pdf,   // "%PDF-" within the first 1024 bytes
  Jpeg,  // SOI marker, FF D8 FF
  Png,   // the eight-byte PNG signature
  Unknown
};

// How many bytes sniffInput wants to see (fewer when the input is shorter).
constexpr size_t kSniffBytes = 1024;

// Classifies an input by its first `size` bytes.
InputKind sniffInput(const uint8_t* head, size_t size);

// What the run asks of every page a source draws, fixed for the run.
struct SourceOptions {
  bool normal = false;     // -c: the fax page is 98 lines per inch, not 196
  bool turnRight = false;  // -r: landscape pages turned clockwise
};

// One page as the source hands it over.
struct SourcePage {
  uint32_t width = 0;  // pixels across, as the rows come
  uint32_t rows = 0;
  double xDpi = 0;     // the rows' true resolution; 0 when unknown or not
  double yDpi = 0;     // plausible, and the plan assumes one as for a TIFF page without it
  uint16_t orientation = 1;  // TIFF Orientation (1 to 8) the rows are stored in: EXIF's, or 1
  std::string form;    // for -v: "PDF page, rendered 204x196 dpi", "JPEG YCbCr 8-bit", "PNG palette 4-bit"
  std::string note;    // for -v, when not empty: what was assumed ("density 72 dpi implausible, ...")
  uint64_t heldBytes = 0;  // what reading this page holds at once beyond a row (an interlaced
                           // image held whole, a progressive JPEG's coefficients): counted with
                           // the page's own buffers against kMaxHeldBytes before any row is read
};

enum class SourceStep {
  Page,    // *page describes the next page: read its rows
  Lost,    // the next page cannot be had (*why names it); the one after may
  End,     // no more pages
  Failed   // the document cannot be read on (*why); pages before it stand
};

// A document's pages, one after the other. Not copyable; one thread.
class PageSource {
 public:
  PageSource() = default;
  PageSource(const PageSource&) = delete;
  PageSource& operator=(const PageSource&) = delete;
  virtual ~PageSource() = default;

  // Moves on to the next page.
  virtual SourceStep nextPage(SourcePage* page, std::string* why) = 0;

  // Reads the current page's next row: page.width bytes of 8-bit luminance,
  // 0 black to 255 white, alpha already composited over white paper.
  // Returns false, *why set, when the row cannot be had: it and the rows
  // after it on this page are lost.
  virtual bool readRow(uint8_t* row, std::string* why) = 0;

  // Of the current page's rows read so far, how many were decoded from
  // damaged data (the decoder complained, and went on): written as decoded,
  // and counted as a loss.
  virtual uint32_t damagedRows() const { return 0; }
};

// A density plausible for a page of width x rows pixels: the page no longer
// than kMaxPlausibleInches on either side (A3 and US ledger are 17 in at
// most). Photos and screenshots carry 72 or 96 dpi whatever their size, which
// would make a 2480 x 3508 photo a 34 x 49 in page. Returns true, or false
// with *note saying what the density would have made of the page.
constexpr double kMaxPlausibleInches = 17.0;
bool densityPlausible(uint32_t width, uint32_t rows, double xDpi, double yDpi, std::string* note);

// Why the page loop would refuse `page` for its size alone, before a row of
// it is read ("" when it would not): a source that must draw its pages
// (a PDF's) asks first, and draws nothing it would only throw away.
std::string sourcePageTooLarge(const SourcePage& page);

// The reader of a document of `kind` (Pdf, Jpeg or Png) on descriptor `fd`,
// a seekable file read from offset 0, which the source owns from here on
// (closed with it). `name` is for messages. Reads nothing yet: a document
// that cannot be read says so at its first nextPage (Failed), so that the
// run ends as for a document without a page (status 2).
std::unique_ptr<PageSource> openPageSource(InputKind kind, int fd, const std::string& name);

// What the tool reads, for the line that refuses anything else.
constexpr const char* kKindsRead = "a TIFF, PDF, JPEG or PNG file";

// Converts the pages of `source` into `output` as copyPages does those of a
// TIFF file (finefax.h), at most last - first + 1 of them, pages counted
// from `first` (0 for the first). Every page is drawn anew on a fax page as
// -f draws a grey page. The last page stays open for finishOutput.
// `inputBytes`: the document's size, which the run's output bound grows by
// as for a TIFF file's data.
void copySourcePages(TIFF* output, PageSource* source, uint64_t inputBytes, uint32_t first, uint32_t last);

#endif  // FINEFAX_PAGE_SOURCE_H
