/* Writes a one-page grey TIFF whose single strip is a progressive JPEG
 * (libtiff's encoder writes baseline JPEG only): libjpeg decodes such data
 * from coefficients it holds for the whole strip, two bytes a sample.
 * Usage: progressive_jpeg_tiff OUT.tif WIDTH HEIGHT [DPI]
 * The page is light grey with a darker band every 64 rows and a faint
 * texture, so that its scans carry some data. */
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>
#include <tiffio.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s OUT.tif WIDTH HEIGHT [DPI]\n", argv[0]);
    return 2;
  }
  const unsigned width = (unsigned)strtoul(argv[2], NULL, 10);
  const unsigned height = (unsigned)strtoul(argv[3], NULL, 10);
  const double dpi = argc > 4 ? atof(argv[4]) : 600.0;
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* data = NULL;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &data, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  JSAMPLE* row = malloc(width);
  if (!row) return 1;
  while (c.next_scanline < height) {
    const unsigned y = c.next_scanline;
    for (unsigned x = 0; x < width; ++x)
      row[x] = (JSAMPLE)((y % 64 < 4 ? 96 : 224) + ((x * 7 + y * 13) % 17));
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  free(row);

  TIFF* out = TIFFOpen(argv[1], "w");
  if (!out) return 1;
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(out, TIFFTAG_XRESOLUTION, dpi);
  TIFFSetField(out, TIFFTAG_YRESOLUTION, dpi);
  TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (TIFFWriteRawStrip(out, 0, data, (tmsize_t)size) < 0) return 1;
  TIFFClose(out);
  free(data);
  return 0;
}
