// poppler in the calling process: a document opened from memory and its
// pages rendered in grey at the geometry planPdfRender decides
// (pdf_source.h). Nothing here limits what a page costs: PdfSource runs
// this in a child under limits.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "finefax.h"
#include "pages/fit_page.h"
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

void popplerMessage(const std::string& text, void*) {
  if (messageSink != nullptr) messageSink(text, messageClosure);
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

struct PdfRenderer::Impl {
  std::unique_ptr<poppler::document> document;
  poppler::image image;  // the last page rendered
};

PdfRenderer::PdfRenderer() : impl_(new Impl) {}
PdfRenderer::~PdfRenderer() = default;

void setPdfMessageSink(PdfRenderer::MessageSink sink, void* closure) {
  messageSink = sink;
  messageClosure = closure;
  poppler::set_debug_error_function(popplerMessage, nullptr);
}

bool PdfRenderer::open(const char* data, size_t size, std::string* why) {
  if (size > INT_MAX) {
    *why = "cannot be opened: a PDF file over 2 GiB";
    return false;
  }
  impl_->document.reset(poppler::document::load_from_raw_data(data, static_cast<int>(size)));
  if (!impl_->document) {
    *why = "cannot be opened as a PDF document (damaged or cut short)";
    return false;
  }
  // Asked first: poppler hands back a locked document, and asking its pages
  // crashes. A document with only an owner password is not locked.
  if (impl_->document->is_locked()) {
    *why = "is protected by a password: cannot be read without it";
    impl_->document.reset();
    return false;
  }
  if (impl_->document->pages() <= 0) {
    *why = "has no pages";
    impl_->document.reset();
    return false;
  }
  return true;
}

int PdfRenderer::pageCount() const { return impl_->document ? impl_->document->pages() : 0; }

bool PdfRenderer::render(int index, const SourceOptions& options, const PdfRendering& rendering, GreyPage* out,
                         std::string* why) {
  impl_->image = poppler::image();
  std::unique_ptr<poppler::page> page(impl_->document->create_page(index));
  if (!page) {
    *why = "cannot be read";
    return false;
  }
  const poppler::rectf box = page->page_rect(poppler::crop_box);
  int rotate = 0;
  switch (page->orientation()) {
    case poppler::page::landscape:
      rotate = 90;
      break;
    case poppler::page::upside_down:
      rotate = 180;
      break;
    case poppler::page::seascape:
      rotate = 270;
      break;
    case poppler::page::portrait:
      break;
  }
  PdfRenderPlan plan;
  if (!planPdfRender(box.width(), box.height(), rotate, options, rendering, &plan, why)) return false;
  // Sizes past these are what poppler would refuse anyway, after trying.
  if (plan.width > kMaxPageWidth || plan.width * plan.rows > kMaxPageBytes) {
    *why = "too large to render: " + std::to_string(plan.width) + "x" + std::to_string(plan.rows) + " pixels";
    return false;
  }
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  const PdfRenderStyle& style = options.normal ? rendering.normal : rendering.fine;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, style.antialias);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, style.textAntialias);
  renderer.set_render_hint(poppler::page_renderer::text_hinting, style.textHinting);
  impl_->image = renderer.render_page(page.get(), plan.xDpi, plan.yDpi, -1, -1, -1, -1,
                                      static_cast<poppler::rotation_enum>(plan.quarterTurns));
  const poppler::image& image = impl_->image;
  if (!image.is_valid() || image.format() != poppler::image::format_gray8 || image.width() <= 0 ||
      image.height() <= 0 || static_cast<uint64_t>(image.width()) > kMaxPageWidth ||
      image.bytes_per_row() < image.width()) {
    impl_->image = poppler::image();
    *why = "cannot be rendered";
    return false;
  }
  SourcePage& p = out->page;
  p = SourcePage();
  p.width = static_cast<uint32_t>(image.width());
  p.rows = static_cast<uint32_t>(image.height());
  // The resolution of the pixels drawn, not of the request: poppler rounds
  // the page's size its own way, and the plan keeps the true size from this.
  p.xDpi = p.width / plan.widthInches;
  p.yDpi = p.rows / plan.lengthInches;
  p.form = "PDF page, rendered " + dpiText(plan.xDpi, plan.yDpi);
  if (plan.quarterTurns != 0) p.form += plan.quarterTurns == 1 ? ", turned right" : ", turned left";
  out->pixels = reinterpret_cast<const uint8_t*>(image.const_data());
  out->stride = static_cast<size_t>(image.bytes_per_row());
  return true;
}
