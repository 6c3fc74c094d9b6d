// poppler in the calling process, through the PDF module (pdf_engine.h)
// loaded on the first document: a document opened from memory and its
// pages rendered in grey at the geometry planPdfRender decides
// (pdf_source.h). Nothing here limits what a page costs: PdfSource runs
// this in a child under limits.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "finefax.h"
#include "pages/fit_page.h"
#include "sources/pdf_engine.h"
#include "sources/pdf_source.h"

namespace {

constexpr double kPointsPerInch = 72.0;

std::string dpiText(double x, double y) {
  char text[64];
  std::snprintf(text, sizeof text, "%gx%g dpi", std::round(x * 100) / 100, std::round(y * 100) / 100);
  return text;
}

PdfRenderer::MessageSink messageSink = nullptr;
void* messageClosure = nullptr;

// Set while a page is drawn a second time: its messages were said the first.
bool redrawing = false;

void popplerMessage(const std::string& text) {
  if (messageSink != nullptr && !redrawing) messageSink(text, messageClosure);
}

const PdfEngine* engine = nullptr;
const char* modulePath = nullptr;  // usePdfModule's; none, found from the program

// The directory the running program is in, with its slash ("" when
// /proc does not say).
std::string programDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return "";
  const std::string p(path, static_cast<size_t>(n));
  if (p[0] != '/') return "";
  return p.substr(0, p.rfind('/') + 1);
}

// The geometry of the page being drawn, for draw's plan callback.
struct PlanCall {
  const SourceOptions* options;
  const PdfRendering* rendering;
  PdfRenderPlan plan;
  std::string* why;
};

bool planDraw(double widthPoints, double heightPoints, int rotate, void* closure, PdfDrawRequest* request) {
  PlanCall& call = *static_cast<PlanCall*>(closure);
  PdfRenderPlan& plan = call.plan;
  if (!planPdfRender(widthPoints, heightPoints, rotate, *call.options, *call.rendering, &plan, call.why)) return false;
  // Sizes past these are what poppler would refuse anyway, after trying.
  if (plan.width > kMaxPageWidth || plan.width * plan.rows > kMaxPageBytes) {
    *call.why = "too large to render: " + std::to_string(plan.width) + "x" + std::to_string(plan.rows) + " pixels";
    return false;
  }
  // A page the page loop would refuse for its size is not drawn to be
  // thrown away. Poppler rounds the page's size to the nearest pixel (the
  // plan counts one it covers in part), and the page's refusal is said in
  // that size; a pixel smaller across and down must be refused too, should
  // poppler round otherwise.
  auto sized = [&plan](uint64_t less) {
    SourcePage page;
    page.width = static_cast<uint32_t>(std::max<uint64_t>(
        1, static_cast<uint64_t>(std::round(plan.widthInches * plan.xDpi)) - less));
    page.rows = static_cast<uint32_t>(std::max<uint64_t>(
        1, static_cast<uint64_t>(std::round(plan.lengthInches * plan.yDpi)) - less));
    page.xDpi = page.width / plan.widthInches;
    page.yDpi = page.rows / plan.lengthInches;
    return page;
  };
  const std::string tooLarge = sourcePageTooLarge(sized(0));
  if (!tooLarge.empty() && !sourcePageTooLarge(sized(1)).empty()) {
    *call.why = tooLarge;
    return false;
  }
  const PdfRenderStyle& style = call.options->normal ? call.rendering->normal : call.rendering->fine;
  request->xDpi = plan.xDpi;
  request->yDpi = plan.yDpi;
  request->quarterTurns = plan.quarterTurns;
  request->antialias = style.antialias;
  request->textAntialias = style.textAntialias;
  request->textHinting = style.textHinting;
  return true;
}

}  // namespace

bool planPdfRender(double widthPoints, double heightPoints, int rotate, const SourceOptions& options,
                   const PdfRendering& rendering, PdfRenderPlan* plan, std::string* why) {
  if (!std::isfinite(widthPoints) || !std::isfinite(heightPoints) || !(widthPoints > 0) || !(heightPoints > 0)) {
    *why = "has an empty page box";
    return false;
  }
  const bool sideways = rotate == 90 || rotate == 270;
  double across = (sideways ? heightPoints : widthPoints) / kPointsPerInch;
  double down = (sideways ? widthPoints : heightPoints) / kPointsPerInch;
  // The plan's rule for a TIFF page under -f: laid on the fax page top to
  // the left edge (a quarter turn anticlockwise, three clockwise), or to the
  // right under -r.
  plan->quarterTurns = 0;
  if (turnsToFit(across, down)) {
    plan->quarterTurns = options.turnRight ? 1 : 3;
    std::swap(across, down);
  }
  plan->widthInches = across;
  plan->lengthInches = down;
  // A page a little wider than the fax page (US Letter) is drawn at its
  // true size, for the plan to trim its white margins; a wider one at the
  // fax width, as the plan would scale it.
  const double trueWidth = across * kFaxDpi;
  const double shrink = trueWidth > kFitWidth + kMaxTrimPixels ? kFitWidth / trueWidth : 1.0;
  const PdfRenderStyle& style = options.normal ? rendering.normal : rendering.fine;
  const bool fromFine = !options.normal || style.fromFine;
  plan->xDpi = kFaxDpi * shrink * style.oversample;
  plan->yDpi = (fromFine ? kFineLinesPerInch : kNormalLinesPerInch) * shrink * style.oversample;
  // Up to the whole pixel, but not for the rounding error of a page drawn
  // at exactly the fax width.
  plan->width = static_cast<uint64_t>(std::max(1.0, std::ceil(across * plan->xDpi - 1e-6)));
  plan->rows = static_cast<uint64_t>(std::max(1.0, std::ceil(down * plan->yDpi - 1e-6)));
  return true;
}

void usePdfModule(const char* path) { modulePath = path; }

bool loadPdfModule(std::string* why) {
  if (engine != nullptr) return true;
  // The installed module, as far from the program as the install put it,
  // else one beside it: a build tree's. Of the failures the one to say is
  // the first of a module that is there (of another build, or whose
  // libraries are missing), else the installed module's absence.
  std::string tried;
  bool triedIsThere = false;
  const auto failed = [&tried, &triedIsThere](const std::string& path, const std::string& what) {
    const bool there = access(path.c_str(), F_OK) == 0;
    if (tried.empty() || (there && !triedIsThere)) {
      tried = what;
      triedIsThere = there;
    }
  };
  const std::string dir = programDirectory();
  // Never a path relative to the working folder: code from wherever the
  // run was started would be loaded.
  if (modulePath == nullptr && dir.empty()) {
    *why = "cannot be opened: the PDF renderer cannot be loaded (the program's own folder is unknown: /proc/self/exe)";
    return false;
  }
  for (const std::string& path : modulePath == nullptr
                                     ? std::vector<std::string>{dir + FINEFAX_PDF_MODULE, dir + "finefax-pdf.so"}
                                     : std::vector<std::string>{modulePath}) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = dlerror();
      failed(path, error != nullptr ? error : path);
      continue;
    }
    using Entry = const PdfEngine* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "finefaxPdfEngine"));
    const PdfEngine* found = entry != nullptr ? entry() : nullptr;
    // The table's size first: an older table may end before the others.
    if (found == nullptr || found->size != sizeof(PdfEngine) || found->requestSize != sizeof(PdfDrawRequest) ||
        found->imageSize != sizeof(PdfImage)) {
      failed(path, path + ": not this build's PDF renderer");
      dlclose(module);
      continue;
    }
    engine = found;
    engine->setMessageSink(popplerMessage);
    return true;
  }
  *why = "cannot be opened: the PDF renderer cannot be loaded (" + tried + ")";
  return false;
}

struct PdfRenderer::Impl {
  void* document = nullptr;
  std::vector<uint8_t> kept;  // a render kept over a later draw of its page
  ~Impl() {
    if (document != nullptr) engine->close(document);
  }
};

PdfRenderer::PdfRenderer() : impl_(new Impl) {}
PdfRenderer::~PdfRenderer() = default;

void setPdfMessageSink(PdfRenderer::MessageSink sink, void* closure) {
  messageSink = sink;
  messageClosure = closure;
}

bool PdfRenderer::open(const char* data, size_t size, std::string* why) {
  if (size > INT_MAX) {
    *why = "cannot be opened: a PDF file over 2 GiB";
    return false;
  }
  if (!loadPdfModule(why)) return false;
  PdfOpened opened = PdfOpened::Damaged;
  impl_->document = engine->open(data, static_cast<int>(size), &opened);
  switch (opened) {
    case PdfOpened::Open:
      return true;
    case PdfOpened::Damaged:
      *why = "cannot be opened as a PDF document (damaged or cut short)";
      return false;
    case PdfOpened::Locked:
      *why = "is protected by a password: cannot be read without it";
      return false;
    case PdfOpened::Empty:
      *why = "has no pages";
      return false;
  }
  return false;
}

int PdfRenderer::pageCount() const { return impl_->document != nullptr ? engine->pageCount(impl_->document) : 0; }

namespace {

// Page `index` drawn as call's plan says into *image, checked. Returns
// false with *call->why set when it cannot be drawn.
bool draw(void* document, int index, PlanCall* call, PdfImage* image) {
  switch (engine->draw(document, index, planDraw, call, image)) {
    case PdfDrawn::Drawn:
      break;
    case PdfDrawn::NoPage:
      *call->why = "cannot be read";
      return false;
    case PdfDrawn::Refused:
      return false;
    case PdfDrawn::NotDrawn:
      *call->why = "cannot be rendered";
      return false;
  }
  if (!image->grey || image->width <= 0 || image->rows <= 0 ||
      static_cast<uint64_t>(image->width) > kMaxPageWidth || image->stride < image->width) {
    *call->why = "cannot be rendered";
    return false;
  }
  return true;
}

// Lone pixels of a render, up to kMostLone.
constexpr uint32_t kMostLone = 1u << 20;
uint32_t lonePixels(const PdfImage& image) {
  return pdfLonePixels(image.pixels, static_cast<size_t>(image.stride), static_cast<uint32_t>(image.width),
                       static_cast<uint32_t>(image.rows), kMostLone);
}

// The hinted render in *image: when it has lone pixels (two or more: a dot
// of a dotted rule or an i's dot drawn a pixel alone is no sign), the page
// is drawn again unhinted, and whichever has fewer is left in *image (the
// hinted one copied into *kept, should it stay: the next draw takes its
// pixels). Not for a page the renderer turns to fit: its lines run down the
// fax page, across the rows, and fewer lone pixels there did not mean
// whole glyphs (a landscape page of 10-point Times read 87.9 % unhinted,
// 96.5 % hinted). Returns false with *call->why set when the page cannot be
// drawn.
bool keepHintedRender(void* document, int index, const PdfRendering& rendering, PlanCall* call, PdfImage* image,
                      std::vector<uint8_t>* kept) {
  if (call->plan.quarterTurns != 0) return true;
  const uint32_t hintedLone = lonePixels(*image);
  if (hintedLone < 2) return true;
  const size_t bytes = static_cast<size_t>(image->stride) * static_cast<size_t>(image->rows);
  kept->assign(image->pixels, image->pixels + bytes);
  PdfImage hinted = *image;
  hinted.pixels = kept->data();
  const PdfRenderPlan hintedPlan = call->plan;
  PdfRendering unhinted = rendering;
  unhinted.normal.textHinting = false;
  PlanCall again{call->options, &unhinted, PdfRenderPlan(), call->why};
  redrawing = true;
  const bool drawn = draw(document, index, &again, image);
  redrawing = false;
  if (drawn && image->width == hinted.width && image->rows == hinted.rows && lonePixels(*image) < hintedLone) {
    call->plan = again.plan;
    return true;
  }
  *image = hinted;
  call->plan = hintedPlan;
  return true;
}

}  // namespace

uint32_t pdfLonePixels(const uint8_t* pixels, size_t stride, uint32_t width, uint32_t rows, uint32_t most) {
  uint32_t lone = 0;
  auto dark = [&](uint32_t x, uint32_t y) { return pixels[uint64_t{y} * stride + x] < 128; };
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      if (!dark(x, y)) continue;
      bool alone = true;
      for (uint32_t ny = y > 0 ? y - 1 : 0; alone && ny <= y + 1 && ny < rows; ++ny)
        for (uint32_t nx = x > 0 ? x - 1 : 0; alone && nx <= x + 1 && nx < width; ++nx)
          alone = (nx == x && ny == y) || !dark(nx, ny);
      if (alone && ++lone >= most) return lone;
    }
  return lone;
}

bool pdfHoldsPicture(const uint8_t* pixels, size_t stride, uint32_t width, uint32_t rows) {
  // Drawn without anti-aliasing, text and flat fills are each one tone, and
  // a mid grey beside another is found only along the edge where two fills
  // meet: a few in a hundred of a fill's pixels at most. An image or a
  // shading changes tone every pixel or few, and a scan drawn smaller
  // averages its ink into greys that lie beside each other along every
  // stroke (a 300-dpi page of text drawn at 98: 29 in a hundred). Black and
  // white and the tones next to them are left out: a glyph's edge on a
  // fill is no picture.
  constexpr int kDark = 16;
  constexpr int kPale = 239;
  constexpr uint64_t kFewestPairs = 64;  // a picture of some pixels square at least
  uint64_t greys = 0;  // pixels of mid grey
  uint64_t pairs = 0;  // of those, beside one of another mid grey to the left
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = pixels + uint64_t{y} * stride;
    int left = -1;
    for (uint32_t x = 0; x < width; ++x) {
      const int v = row[x];
      if (v < kDark || v > kPale) {
        left = -1;
        continue;
      }
      ++greys;
      if (left >= 0 && left != v) ++pairs;
      left = v;
    }
  }
  return pairs >= kFewestPairs && pairs * 16 >= greys;
}

bool PdfRenderer::render(int index, const SourceOptions& options, const PdfRendering& rendering, GreyPage* out,
                         std::string* why) {
  PlanCall call{&options, &rendering, PdfRenderPlan(), why};
  PdfImage image;
  if (!draw(impl_->document, index, &call, &image)) return false;
  if (options.normal && rendering.redrawPictures &&
      pdfHoldsPicture(image.pixels, static_cast<size_t>(image.stride), static_cast<uint32_t>(image.width),
                      static_cast<uint32_t>(image.rows))) {
    PdfRendering pictures = rendering;
    pictures.normal = rendering.normalPictures;
    // The page as drawn straight is kept: one the second drawing makes too
    // large to convert (twice the rows, held beside their pairs), or that
    // fails to draw again, is converted from it as a page without a picture
    // is, not refused whole.
    const size_t bytes = static_cast<size_t>(image.stride) * static_cast<size_t>(image.rows);
    impl_->kept.assign(image.pixels, image.pixels + bytes);
    PdfImage straight = image;
    straight.pixels = impl_->kept.data();
    const PdfRenderPlan straightPlan = call.plan;
    call = PlanCall{&options, &pictures, PdfRenderPlan(), why};
    redrawing = true;
    const bool drawn = draw(impl_->document, index, &call, &image);
    redrawing = false;
    if (!drawn) {
      image = straight;
      call.plan = straightPlan;
      why->clear();
    }
  } else if (options.normal && rendering.unhintBrokenGlyphs && rendering.normal.textHinting &&
             !keepHintedRender(impl_->document, index, rendering, &call, &image, &impl_->kept)) {
    return false;
  }
  const PdfRenderPlan& plan = call.plan;
  SourcePage& p = out->page;
  p = SourcePage();
  p.width = static_cast<uint32_t>(image.width);
  p.rows = static_cast<uint32_t>(image.rows);
  // The resolution of the pixels drawn, not of the request: poppler rounds
  // the page's size its own way, and the plan keeps the true size from this.
  p.xDpi = p.width / plan.widthInches;
  p.yDpi = p.rows / plan.lengthInches;
  p.form = "PDF page, rendered " + dpiText(plan.xDpi, plan.yDpi);
  if (plan.quarterTurns != 0) p.form += plan.quarterTurns == 1 ? ", turned right" : ", turned left";
  out->pixels = image.pixels;
  out->stride = static_cast<size_t>(image.stride);
  return true;
}
