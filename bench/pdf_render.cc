// The PDF source alone, for the legibility bench: renders every page of a
// document as finefax's PDF source does (one child, its limits), with a
// rendering given on the command line, into an 8-bit grey TIFF that
// declares each page's true resolution. `finefax -f` on that file then
// does what it does with the source's rows: the same plan, scaling and
// binarisation.
//
//   pdf_render in.pdf out.tif [-c] [-aa 0|1] [-textaa 0|1] [-hint 0|1] [-over N] [-fromfine]
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "finefax.h"
#include "sources/pdf_source.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pdf_render in.pdf out.tif [-c] [-aa 0|1] [-textaa 0|1] [-hint 0|1] [-over N] [-fromfine]\n");
    return 2;
  }
  initRunState();
  SourceOptions options;
  // Every flag is said: poppler's own defaults (anti-aliased, not hinted)
  // to begin with, whatever the tool's are.
  PdfRenderStyle style;
  style.antialias = style.textAntialias = true;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc && std::strcmp(argv[i + 1], "1") == 0;
    if (a == "-c") {
      options.normal = true;
    } else if (a == "-fromfine") {
      style.fromFine = true;
    } else if (a == "-aa") {
      style.antialias = value, ++i;
    } else if (a == "-textaa") {
      style.textAntialias = value, ++i;
    } else if (a == "-hint") {
      style.textHinting = value, ++i;
    } else if (a == "-over" && i + 1 < argc) {
      style.oversample = std::atof(argv[++i]);
    }
  }
  PdfRendering rendering;
  rendering.fine = rendering.normal = style;
  rendering.redrawPictures = false;  // every page as the flags say
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  PdfSource source(fd, argv[1], options, PdfLimits(), rendering);
  close(fd);
  TIFF* out = TIFFOpen(argv[2], "w");
  if (out == nullptr) return 2;
  SourcePage page;
  std::string why;
  int status = 0;
  for (;;) {
    const SourceStep step = source.nextPage(&page, &why);
    if (step == SourceStep::End) break;
    if (step != SourceStep::Page) {
      std::fprintf(stderr, "pdf_render: %s\n", why.c_str());
      status = 1;
      if (step == SourceStep::Failed) break;
      continue;
    }
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, page.rows);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(out, TIFFTAG_XRESOLUTION, page.xDpi);
    TIFFSetField(out, TIFFTAG_YRESOLUTION, page.yDpi);
    std::vector<uint8_t> row(page.width);
    for (uint32_t r = 0; r < page.rows; ++r) {
      if (!source.readRow(row.data(), &why)) {
        std::fprintf(stderr, "pdf_render: %s\n", why.c_str());
        return 1;
      }
      TIFFWriteScanline(out, row.data(), r, 0);
    }
    TIFFWriteDirectory(out);
  }
  TIFFClose(out);
  return status;
}
