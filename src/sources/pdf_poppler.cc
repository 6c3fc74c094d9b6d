// The PDF module (pdf_engine.h): poppler's C++ interface behind the table
// the tool calls. Nothing here decides anything: the tool plans the render
// and checks what comes back.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <new>

#include "sources/pdf_engine.h"

namespace {

// What the table's opaque void* handle points to. The drawn image is kept beside its document
// because draw hands out a bare pointer into it, which must stay good after draw returns.
struct Document {
  std::unique_ptr<poppler::document> document;
  poppler::image image;  // the last page drawn
};

// One sink for the whole module, not one per document; while it is null, messages are dropped.
void (*messageSink)(const std::string& text) = nullptr;

void popplerMessage(const std::string& text, void*) {
  if (messageSink != nullptr) messageSink(text);
}

void setMessageSink(void (*sink)(const std::string& text)) {
  messageSink = sink;
  poppler::set_debug_error_function(popplerMessage, nullptr);
}

void* open(const char* data, int size, PdfOpened* opened) {
  // A failed allocation here comes back as Damaged rather than as an exception. Until release()
  // below, the unique_ptr frees the document on every early return.
  std::unique_ptr<Document> d(new (std::nothrow) Document);
  if (!d) {
    *opened = PdfOpened::Damaged;
    return nullptr;
  }
  d->document.reset(poppler::document::load_from_raw_data(data, size));
  if (!d->document) {
    *opened = PdfOpened::Damaged;
    return nullptr;
  }
  // Asked first: poppler hands back a locked document, and asking its pages
  // crashes. A document with only an owner password is not locked.
  if (d->document->is_locked()) {
    *opened = PdfOpened::Locked;
    return nullptr;
  }
  if (d->document->pages() <= 0) {
    *opened = PdfOpened::Empty;
    return nullptr;
  }
  *opened = PdfOpened::Open;
  // From here the caller owns the handle and must give it back to close.
  return d.release();
}

void close(void* document) { delete static_cast<Document*>(document); }

int pageCount(void* document) { return static_cast<Document*>(document)->document->pages(); }

PdfDrawn draw(void* document, int index,
              bool (*plan)(double widthPoints, double heightPoints, int rotate, void* closure, PdfDrawRequest* request),
              void* closure, PdfImage* out) {
  Document& d = *static_cast<Document*>(document);
  *out = PdfImage();
  // Dropped before anything can fail, so that two page bitmaps are not held at once. Pixels from
  // the previous draw are therefore gone even when this call ends in NoPage or Refused.
  d.image = poppler::image();
  std::unique_ptr<poppler::page> page(d.document->create_page(index));
  if (!page) return PdfDrawn::NoPage;
  const poppler::rectf box = page->page_rect(poppler::crop_box);
  int rotate = 0;
  // The turn goes to plan as clockwise degrees beside the box, whose width and height are not
  // swapped here for 90 or 270.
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
  PdfDrawRequest request;
  // Asked before rendering, so a refused page costs no bitmap.
  if (!plan(box.width(), box.height(), rotate, closure, &request)) return PdfDrawn::Refused;
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, request.antialias);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, request.textAntialias);
  renderer.set_render_hint(poppler::page_renderer::text_hinting, request.textHinting);
  // The four -1 ask for the whole page. The cast needs quarterTurns from 0 to 3, poppler's own
  // numbering: 1 is 90 degrees clockwise, 3 is 270.
  d.image = renderer.render_page(page.get(), request.xDpi, request.yDpi, -1, -1, -1, -1,
                                 static_cast<poppler::rotation_enum>(request.quarterTurns));
  if (!d.image.is_valid()) return PdfDrawn::NotDrawn;
  out->pixels = reinterpret_cast<const uint8_t*>(d.image.const_data());
  out->width = d.image.width();
  out->rows = d.image.height();
  // Rows may be padded, so step from one to the next by stride, not width.
  out->stride = d.image.bytes_per_row();
  out->grey = d.image.format() == poppler::image::format_gray8;
  return PdfDrawn::Drawn;
}

// Filled by position: the order must follow PdfEngine's fields.
constexpr PdfEngine kEngine = {sizeof(PdfEngine), sizeof(PdfDrawRequest), sizeof(PdfImage), setMessageSink, open,
                               close,             pageCount,              draw};

}  // namespace

// C linkage keeps the name unmangled for lookup at load time; the table is static, so the pointer
// holds while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const PdfEngine* finefaxPdfEngine() { return &kEngine; }
