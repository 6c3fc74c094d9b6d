/* Writes a PBM (P4) image as a one-page bilevel TIFF in one strip, encoded
 * whole with TIFFWriteEncodedStrip: JBIG, which libtiff encodes only a strip
 * at a time, and the other codecs alike.
 * Usage: pbm_strip_tiff IN.pbm OUT.tif COMPRESSION [DPI [ORIENTATION [FILLORDER]]] */
#include <stdio.h>
#include <stdlib.h>
#include <tiffio.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s IN.pbm OUT.tif COMPRESSION [DPI [ORIENTATION [FILLORDER]]]\n", argv[0]);
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  unsigned width = 0, rows = 0;
  if (!in || fscanf(in, "P4 %u %u", &width, &rows) != 2 || fgetc(in) == EOF) return 1;
  const size_t stride = (width + 7) / 8;
  const size_t bytes = stride * rows;
  unsigned char* data = malloc(bytes);
  if (!data || fread(data, 1, bytes, in) != bytes) return 1;
  fclose(in);
  TIFF* out = TIFFOpen(argv[2], "w");
  if (!out) return 1;
  const double dpi = argc > 4 ? atof(argv[4]) : 204.0;
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(out, TIFFTAG_COMPRESSION, atoi(argv[3]));
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(out, TIFFTAG_XRESOLUTION, dpi);
  TIFFSetField(out, TIFFTAG_YRESOLUTION, dpi);
  TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (argc > 5) TIFFSetField(out, TIFFTAG_ORIENTATION, atoi(argv[5]));
  if (argc > 6) TIFFSetField(out, TIFFTAG_FILLORDER, atoi(argv[6]));
  if (TIFFWriteEncodedStrip(out, 0, data, (tmsize_t)bytes) < 0) return 1;
  TIFFClose(out);
  return 0;
}
