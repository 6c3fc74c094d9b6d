// finefax: shared state and declarations of the fax page converter.
//
// Who writes and who reads what:
//   runOptions      main sets it from the command line, before the input is
//                   opened; read-only from then on.
//   runState        the run's account: main sets the output's name;
//                   copyPages counts output pages; reportLost counts
//                   losses; the library message handlers count messages and
//                   mark damaged rows; the output unit (tiff_client_io.cc)
//                   keeps the reason of a failed write, which copyPages
//                   reports. No page's result: each page is a PageRecord,
//                   returned by its reader and handed to the writer and the
//                   reports.
//   outputSettings  main sets the coding (--coding); fixed for the run from
//                   then on.
// Everything runs on one thread; a run starts with initRunState().
#ifndef FINEFAX_H
#define FINEFAX_H

#include <cstdint>
#include <memory>
#include <string>

#include <tiffio.h>

#include "image/row_modes.h"

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct TiffFreer {
  void operator()(void* p) const { _TIFFfree(p); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;
using TiffBuffer = std::unique_ptr<uint8_t[], TiffFreer>;  // from _TIFFmalloc only

// A page buffer of `bytes` (at least one, so that null means only that the
// memory could not be had); null when it cannot be.
inline TiffBuffer allocatePage(uint64_t bytes) {
  return TiffBuffer(static_cast<uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(bytes == 0 ? 1 : bytes))));
}

// Exit statuses, as the shell sees them.
constexpr int kExitConverted = 0;       // every page converted
constexpr int kExitLoss = 1;            // output written, but something lost or failed
constexpr int kExitNotWritten = 2;      // nothing written: no page converted, or the output
                                        // could not be completed; its path is as it was
constexpr int kExitOutputFailed = 254;  // the output cannot be opened (or is the input)
constexpr int kExitUsage = 255;         // usage error, or the input cannot be opened

constexpr uint32_t kFirstPage = 0;
constexpr uint32_t kLastPage = 999;  // a run converts at most 1000 pages

// Limits on what one page may cost, shared by the tool and the fuzz target.
// The widest fax row is 2432 pixels (A3 at 204 dpi, even 4864 at 408 dpi);
// nothing a fax server sends comes near these, and a few-kilobyte file that
// declares more is refused before anything is allocated.
constexpr uint32_t kMaxPageWidth = 65536;            // pixels
constexpr uint64_t kMaxPageBytes = uint64_t{256} << 20;  // one page buffer, and
                                                         // any single libtiff
                                                         // allocation for the input

// Library messages shown in a run; the rest are counted and said in one line
// at its end, so that a file of thousands of directories cannot fill a log.
constexpr uint32_t kMaxLibraryMessages = 10;

// What a page's vertical resolution makes of it.
enum class ResolutionClass {
  Normal,     // 98 lines per inch
  Fine,       // 196
  Superfine,  // 392, on a page of fax width only
  Other       // anything else, or no resolution at all
};

// How a page of more than two levels is made bilevel under -f.
enum class GreyTreatment {
  Auto,   // text kept crisp, continuous-tone areas halftoned
  Text,   // -t: the whole page as text and line art, never halftoned
  Photo   // -p: the whole page halftoned
};

// The paper a page must fit under -P, by its length: each is 1728 pixels
// wide at 204 dpi, A4's width (and Letter's and Legal's, whose 8.5 in fax
// machines print on 8.47).
enum class Paper {
  Any,     // the default: every page at its true length
  A4,      // 297 mm
  Letter,  // 11 in
  Legal    // 14 in
};

// What the command line asked for. main fills it before the input is
// opened; nothing the run does changes it.
struct RunOptions {
  bool compressMode = false;   // -c
  bool verbose = false;        // -v: one line per converted page on stderr
  bool fitMode = false;        // -f: every page fitted onto a fax page
  bool turnRight = false;      // -r: pages turned to fit go clockwise, top to the right edge
  bool allOrNothing = false;   // -a: the output is written only when every page converted whole
  bool checkOnly = false;      // --check: pages converted into a sink that keeps nothing, to say
                               // what converting would do; nothing is written
  GreyTreatment greyTreatment = GreyTreatment::Auto;  // -t, -p
  Paper paper = Paper::Any;    // -P: under -f, pages longer than it are shrunk to fit
  std::string inputName;       // for diagnostics only
};

// What became of a page's rows on the way from the input to the output.
struct RowTally {
  uint32_t lost = 0;        // did not decode: replaced by stand-ins
  uint32_t damaged = 0;     // decoded while the decoder complained, or in a strip known damaged
  uint32_t beyond = 0;      // rows with ink the data holds after the page's last row: not converted
  uint32_t inkedRight = 0;  // rows whose tiles hold ink right of the page's last column: not converted
  uint32_t firstPixelWhite = 0;  // written with their first pixel white, so that libtiff's
                                 // decoder can read them (writePage)
};

// What a page's reader returns.
enum class PageResult {
  Converted,   // the record holds the page
  Refused,     // the page exists but cannot be converted (already reported)
  NotAPage,    // a reduced-resolution image or a mask: skipped, no loss
  NotSelected  // the page cannot be selected: the end of the chain or damage
};

// One page as its reader built it: what the writer, the page fields and the
// reports need of it, and nothing they would have to find elsewhere.
struct PageRecord {
  PageResult result = PageResult::NotSelected;
  TiffBuffer rows;             // outLines rows of bytesPerRow, WhiteIsZero; set when Converted
  uint32_t pageNumber = 0;     // from 1, for people
  uint32_t imageWidth = 0;     // pixels
  uint32_t outLines = 0;       // rows of the output page
  uint32_t bytesPerRow = 0;    // packed row: imageWidth / 8, rounded up
  float pageYResolution = 196.0f;  // declared with it
  std::string dateTime;        // the texts written with it: its own, or the last ones seen
  std::string imageDescription;
  RowTally tally;

  // What it was, and what was done to it, for -v and the notes on it.
  ConversionMode mode = ConversionMode::Copy;
  ResolutionClass resolutionClass = ResolutionClass::Other;
  uint32_t inLines = 0;        // rows of the input page, as stored
  uint32_t uprightLines = 0;   // rows of the input page once made upright (inLines when not turned)
  float inXResolution = 0;     // as read, across the page once upright; 0 when the page has none
  float inYResolution = 0;     // as read; 0 when the page has none
  uint16_t inResolutionUnit = RESUNIT_INCH;  // as read
  std::string orientationText;  // how it was made upright ("turned right (Orientation 6)"); "": as stored
  std::string fitText;         // what -f made of the page; "" when not fitted
  std::string pageForm;        // a page not bilevel in strips: its form ("grey 8-bit"); "" otherwise
  std::string pageTreatment;   // how its grey became bilevel ("text; 9 % halftoned"); "" when not so made
  uint16_t storedOnItsSide = 0;  // Orientation (5-8) of a page converted as stored; 0: none
  std::string overPaper;       // a fax page kept longer than the -P paper, without -f: by how
                               // much ("2900 rows, where A4 has 2292 at 196 lpi"); "" otherwise
  bool faxAsStored = false;    // a bilevel Group 3 or 4 page, upright, of a fax width and a normal or
                               // fine resolution, copied row for row: a fax page as it stands (only
                               // the TIFF page reader makes one)
  bool whole = true;           // nothing of it was said lost while it was read
  uint64_t codedBytes = 0;     // the Group 3 data it took, once written (writePage)
};

// What one page hands on to the next while a document is read.
struct PageContext {
  uint32_t pagesSeen = 0;      // input pages selected so far (not thumbnails)
  // Own copies: libtiff's text dies at the next directory selection, and a
  // page without the field is written with the last text seen.
  std::string dateTime;
  std::string imageDescription;
  float otherYResolution = 196.0f;  // what a page of no fax resolution is declared at: 98 once a
                                    // page has been halved under -c
};

// What the libraries that read the input (libtiff, and libjpeg, libpng,
// poppler for a document) have said about it. libtiff's handlers are given
// it as their user_data (inputOptions); a reader marks the rows it decodes
// or probes with a LibraryWatch.
struct LibraryMonitor {
  bool show = true;            // false: counted, never printed
  bool decoding = false;       // rows of the input are being decoded (a LibraryWatch is open)
  bool probing = false;        // rows past the page are read: libtiff's words there are not the page's
  bool complained = false;     // libtiff spoke while the watch was open
  uint32_t page = 0;           // the page (from 1) being read, which what is said about it names;
                               // 0: none is open
  uint32_t shown = 0;          // messages shown so far in the run
  uint32_t unshown = 0;        // past kMaxLibraryMessages: counted, not shown
  // libtiff refused to decode JPEG data of the current page that would need
  // more of libjpeg's own memory than it may have: the bytes it would need
  // and the bound (0: no such refusal). Cleared by the page's reader.
  uint64_t jpegMemoryNeeded = 0;
  uint64_t jpegMemoryLimit = 0;
  std::string library = "libtiff";  // whose messages the input draws
};

struct RunState {
  std::string outputName;      // where the pages are written, for a failed write's words: the
                               // output, or the temporary file a pipe's pages go to first
  uint32_t pageCount = 0;      // output pages started so far
  uint32_t lossesSaid = 0;     // losses said (reportLost): any makes the exit status 1
  bool unsendableSeen = false;  // under -a or --check, a page written that is no fax page (-f fits it)
  uint32_t pagesToConvert = 0;  // --check: pages written that are not fax pages as they stand
  uint64_t codedBytes = 0;     // Group 3 data of the pages written so far

  bool lossSeen() const { return lossesSaid > 0; }

  // The output, kept by copyPages.
  uint32_t openPage = 0;       // input page (from 1) whose output page is open
  bool writeFailed = false;    // one report per run; no page trusted after it
  int outputErrno = 0;         // the system's reason for the first failed write
                               // or seek of the output, kept by the output's
                               // own file procedures (libtiff loses it); 0: none

  LibraryMonitor library;       // what the libraries said about the input
};

struct OutputSettings {
  uint16_t compression = COMPRESSION_CCITTFAX3;  // --coding mmr: COMPRESSION_CCITTFAX4
  uint32_t group3Options = 0;  // 1-D coding, no fill bits, no uncompressed mode;
                               // --coding mr: GROUP3OPT_2DENCODING. Group 4 pages
                               // get Group4Options 0 instead.
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t fillOrder = FILLORDER_LSB2MSB;
  float xResolution = 204.0f;
  uint16_t planarConfig = PLANARCONFIG_CONTIG;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t resolutionUnit = RESUNIT_INCH;
};

extern RunOptions runOptions;
extern RunState runState;
extern OutputSettings outputSettings;

// Resets runOptions, runState and outputSettings to their starting values.
// main, every test fixture and the fuzz target begin here.
void initRunState();

// diagnostics.cc

struct OptionsFreer {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
using TiffOptions = std::unique_ptr<TIFFOpenOptions, OptionsFreer>;

// Options for opening an input: libtiff's messages about it go through the
// tool's handlers (same text as libtiff's own, at most
// kMaxLibraryMessages a run, every one during a row's decoding
// marking that row damaged), and no single allocation exceeds kMaxPageBytes.
// Sets JPEGMEM for libjpeg's own memory (unsetting libtiff's way past it),
// so it comes before the input is opened.
TiffOptions inputOptions();

// Marks what libtiff does while it lives: rows of the page decoded
// (Decoding), whose every message marks them damaged, or rows read past the
// page (Probing), whose messages are neither shown nor the page's. Opened
// with nothing said; closing it, on any way out of its scope, ends the mark.
class LibraryWatch {
 public:
  enum class Kind { Decoding, Probing };
  explicit LibraryWatch(Kind kind, LibraryMonitor* monitor = &runState.library);
  ~LibraryWatch();
  LibraryWatch(const LibraryWatch&) = delete;
  LibraryWatch& operator=(const LibraryWatch&) = delete;

  // Whether libtiff has spoken since the watch opened or last restarted.
  bool complained() const { return monitor_->complained; }
  void restart() { monitor_->complained = false; }

 private:
  LibraryMonitor* monitor_;
  Kind kind_;
};

// Says, in one line at the end of the run, how many of libtiff's messages
// were not shown; nothing when all were.
void endLibraryMessages();

// A message about the input from the library that decodes a document
// source (libjpeg, libpng, poppler), shown as "finefax: <file>: page <n>:
// <library>: <text>", under the cap libtiff's messages have.
void reportLibraryMessage(const char* library, const std::string& text);

// Prints "finefax: <file>: <message>" on standard error. `page` counts from 1
// for people; 0 leaves the page out. Says only: a note, or a run's summary.
void reportLoss(const std::string& file, uint32_t page, const std::string& message);

// Says a loss as reportLoss does and counts it to the run
// (runState.lossesSaid), which then ends with status 1 (2 under -a and
// --check). The one place a loss is decided: whatever of the input does
// not reach the output whole is said through it.
void reportLost(const std::string& file, uint32_t page, const std::string& message);

// What happened to `page`, just written: with -v what it was and what it
// became, and what it takes on the line; with --check that too, or that it
// is a fax page as it stands (when whole, nothing of it said lost, and read
// as one); a note when it is not fax geometry (under -a and --check: not
// sendable); a loss when rows were damaged or lost. Adds its coded bytes to
// the run's.
void reportWrittenPage(const PageRecord& page);

// With -v or --check, one line at the end of the run: the pages written,
// their Group 3 data and what it takes on the line.
void reportRunCost();

// With -v: a directory that is not a page (a thumbnail, a mask) was
// skipped, after `pagesSeen` pages.
void reportSkipped(uint32_t newSubfileType, uint32_t pagesSeen);

// copy_pages.cc

// Converts the pages of `input` into `output` from directory `first` on, at
// most last - first + 1 of them, one output page per converted input page, in
// input order. Stops at the end of the page chain. Every loss (a page
// refused, rows damaged or lost, a damaged chain, a write failure, pages over
// the limit) is said with reportLost. The last page stays open: the caller
// completes it with finishOutput.
void copyPages(TIFF* output, TIFF* input, uint32_t first, uint32_t last);

// Starts a new output page and encodes every row of `page` into it
// (outLines rows of bytesPerRow), and charges what it wrote: page->codedBytes.
// Rows libtiff's decoder could not read back are changed first, and counted
// in page->tally.firstPixelWhite. Returns false, after reporting, when a
// write fails.
bool writePage(TIFF* output, PageRecord* page);

// Writes the last page's remaining data and directory. Returns false, after
// reporting, when that fails.
bool finishOutput(TIFF* output);

// read_page.cc

// Classifies a vertical resolution, `unit` being the page's ResolutionUnit.
// Exactly 98 and 196 are normal and fine in any unit; otherwise the lines per
// inch within 3% of 98, 196 or 392 decide, superfine only at a fax width.
ResolutionClass classifyResolution(float yResolution, uint16_t unit, uint32_t width);

// True for the widths of a Group 3 page at 204 dpi: 1728, 2048 and 2432.
bool isFaxWidth(uint32_t width);

// Selects directory `index` of `input` and, when it is a page, builds it by
// `options` at the output resolution: the record's rows, outLines of
// bytesPerRow bytes, WhiteIsZero, with all that is known of it. The result
// is NotSelected (nothing allocated, *context untouched), NotAPage (*context
// untouched), Refused (said lost) or Converted. A converted page's damaged
// and lost rows are counted in the record's tally, for the caller to report
// once the page is written. *context carries the pages seen, the texts and
// the resolution of pages of no fax class on to the next page.
PageRecord readPage(TIFF* input, uint32_t index, const RunOptions& options, PageContext* context);

// True when the current directory of `input` is not a page: a
// reduced-resolution image or a transparency mask. *newSubfileType gets the
// field's value.
bool isSubfile(TIFF* input, uint32_t* newSubfileType);

// page_fields.cc

// Describes the output's current page, `page`, the run's output page
// `index` (from 0), by outputSettings. Its PageNumber is (index, 0): the
// total is written once the run knows it (numberPages, files/output_file.h).
void setPageFields(TIFF* output, const PageRecord& page, uint32_t index);

// "G3 1D", "G3 2D" or "G4": the coding of the output pages, for -v.
const char* codingName();

#endif  // FINEFAX_H
