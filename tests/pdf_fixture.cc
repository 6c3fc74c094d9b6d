// Writes PDF documents for the tests (pdf_fixture.h).
#include "pdf_fixture.h"

#include <cstdio>

namespace {

// "%g" drops trailing zeros, so 612 is written "612" where std::to_string would give "612.000000";
// it keeps six significant digits.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

// Objects 1 and 2 are the catalog and the page tree, and each page takes two more, so with 2 pages
// the first extra object is 7. `pageCount` must be the count finally passed to makePdf, or the
// reference lands on another object.
int pdfExtraObject(size_t pageCount, size_t k) { return static_cast<int>(3 + 2 * pageCount + k); }

std::string pdfStream(const std::string& dictionary, const std::string& body) {
  return "<< " + dictionary + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
}

// An object's number is its index in `objects` plus one, so the order of the pushes must match the
// numbers written into the references: page i is 3 + 2i, its content stream 4 + 2i.
std::string makePdf(const std::vector<PdfPageSpec>& pages, const std::vector<std::string>& extra) {
  std::vector<std::string> objects;
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    const PdfPageSpec& p = pages[i];
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(p.width) + " " + number(p.height) +
                       "] /Rotate " + std::to_string(p.rotate) + " /Resources " + p.resources;
    if (!p.cropBox.empty()) page += " /CropBox [" + p.cropBox + "]";
    page += " /Contents " + std::to_string(4 + 2 * i) + " 0 R >>";
    objects.push_back(page);
    objects.push_back(pdfStream("", p.content));
  }
  objects.insert(objects.end(), extra.begin(), extra.end());
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended: the table needs the offset of its "N 0 obj" line from
    // the start of the file.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The count is one more than the objects, for entry 0, the head of the free list.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[24];
    // The format fixes an entry at 20 bytes, line end included, hence the space before the
    // newline; readers find entries by multiplying.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::vector<std::string> tilingPatternObjects() {
  // Over a Letter page, steps of 0.05 point make 12240 x 15840 cells.
  return {pdfStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.05 0.05] /XStep 0.05 /YStep 0.05 "
                    "/Resources << >>",
                    "0 0 0.025 0.025 re f")};
}

PdfPageSpec tilingPatternPage(size_t pageCount, size_t firstExtra) {
  PdfPageSpec page;
  page.width = 612;
  page.height = 792;
  page.resources = "<< /Pattern << /P0 " + std::to_string(pdfExtraObject(pageCount, firstExtra)) + " 0 R >> >>";
  page.content = "/Pattern cs /P0 scn 0 0 612 792 re f";
  return page;
}

std::vector<std::string> nestedGroupObjects(size_t pageCount, size_t firstExtra, int depth) {
  std::vector<std::string> objects;
  for (int i = 0; i < depth; ++i) {
    // Level i draws the object after its own, so the levels must stay consecutive in `extra`,
    // starting at `firstExtra`.
    const std::string next = std::to_string(pdfExtraObject(pageCount, firstExtra + static_cast<size_t>(i) + 1));
    const bool last = i == depth - 1;
    // Every level but the last invokes the next before painting its own square, so the outer
    // groups are still open when the innermost is drawn.
    objects.push_back(pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                "/Group << /S /Transparency /I true /K true >> /Resources " +
                                    (last ? std::string("<< >>") : "<< /XObject << /X " + next + " 0 R >> >>"),
                                last ? "0 g 0 0 100 100 re f" : "/X Do 0 g 0 0 10 10 re f"));
  }
  return objects;
}

PdfPageSpec nestedGroupPage(size_t pageCount, size_t firstExtra) {
  PdfPageSpec page;
  page.width = 612;
  page.height = 792;
  page.resources = "<< /XObject << /X " + std::to_string(pdfExtraObject(pageCount, firstExtra)) + " 0 R >> >>";
  page.content = "/X Do";
  return page;
}
