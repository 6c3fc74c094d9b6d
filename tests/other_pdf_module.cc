// A PDF module of another build, for the install test: its table is as
// long as this build's, but the requests it would pass its plan are laid
// out longer, as a module built before a field was added to them would
// be. The tool must refuse it by name; were it called, it stops the run.
#include <cstdlib>

#include "sources/pdf_engine.h"

namespace {

struct OtherRequest {
  PdfDrawRequest request;
  double bleed;
};

void setMessageSink(void (*)(const std::string&)) {}
void* open(const char*, int, PdfOpened*) { std::abort(); }
void close(void*) { std::abort(); }
int pageCount(void*) { std::abort(); }
PdfDrawn draw(void*, int, bool (*)(double, double, int, void*, PdfDrawRequest*), void*, PdfImage*) {
  std::abort();
}

constexpr PdfEngine kEngine = {sizeof(PdfEngine), sizeof(OtherRequest), sizeof(PdfImage), setMessageSink, open,
                               close,             pageCount,            draw};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PdfEngine* finefaxPdfEngine() { return &kEngine; }
