// PDF documents written by the tests themselves: a few objects of text and
// the cross-reference table that gives their offsets, as a PDF writer makes
// them.
#ifndef FINEFAX_PDF_FIXTURE_H
#define FINEFAX_PDF_FIXTURE_H

#include <string>
#include <vector>

struct PdfPageSpec {
  double width = 144;   // the media box, in points
  double height = 72;
  int rotate = 0;       // /Rotate
  std::string content;  // the page's content stream
  std::string resources = "<< >>";
  std::string cropBox;  // "x0 y0 x1 y1", or "" for none
};

// A document of `pages`, then `extra` objects, numbered from
// pdfExtraObject(pages.size(), 0) on, which resources may refer to.
std::string makePdf(const std::vector<PdfPageSpec>& pages, const std::vector<std::string>& extra = {});
int pdfExtraObject(size_t pageCount, size_t k);

// A stream object of `body` with `dictionary` entries before /Length.
std::string pdfStream(const std::string& dictionary, const std::string& body);

// A page a fraction of a point of tiling pattern fills: millions of cells,
// seconds of processor time and hundreds of megabytes to render.
std::vector<std::string> tilingPatternObjects();
PdfPageSpec tilingPatternPage(size_t pageCount, size_t firstExtra);

// A page of transparency groups nested `depth` deep, each as large as the
// page: a page-sized buffer for every level, some hundreds of megabytes at
// fax resolution, in a second of processor time.
std::vector<std::string> nestedGroupObjects(size_t pageCount, size_t firstExtra, int depth);
PdfPageSpec nestedGroupPage(size_t pageCount, size_t firstExtra);

#endif  // FINEFAX_PDF_FIXTURE_H
