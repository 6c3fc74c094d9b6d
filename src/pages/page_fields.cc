// The output page description: every page is one strip of CCITT Group 3
// one-dimensional data (or, under --coding, two-dimensional or Group 4),
// WhiteIsZero, 204 dpi across, with the input's DateTime (when a page had
// one) and ImageDescription carried over. Nothing else of the input page
// reaches the output. Each page is marked as a page of a fax document, as
// TIFF Class F wants: NewSubfileType 2 and its PageNumber.
#include "finefax.h"

void setPageFields(TIFF* output, const PageRecord& page, uint32_t index) {
  const OutputSettings& s = outputSettings;
  TIFFSetField(output, TIFFTAG_IMAGEWIDTH, page.imageWidth);
  TIFFSetField(output, TIFFTAG_IMAGELENGTH, page.outLines);
  // One strip per page.
  TIFFSetField(output, TIFFTAG_ROWSPERSTRIP, page.outLines);
  TIFFSetField(output, TIFFTAG_RESOLUTIONUNIT, s.resolutionUnit);
  // Compression first: libtiff knows the Group 3 fields only once the codec is G3.
  TIFFSetField(output, TIFFTAG_COMPRESSION, s.compression);
  if (s.compression == COMPRESSION_CCITTFAX4) {
    TIFFSetField(output, TIFFTAG_GROUP4OPTIONS, uint32_t{0});
  } else {
    TIFFSetField(output, TIFFTAG_GROUP3OPTIONS, s.group3Options);
  }
  TIFFSetField(output, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(output, TIFFTAG_FILLORDER, s.fillOrder);
  // Variadic call: resolutions travel as double.
  TIFFSetField(output, TIFFTAG_XRESOLUTION, static_cast<double>(s.xResolution));
  TIFFSetField(output, TIFFTAG_YRESOLUTION, static_cast<double>(page.pageYResolution));
  TIFFSetField(output, TIFFTAG_PLANARCONFIG, s.planarConfig);
  TIFFSetField(output, TIFFTAG_BITSPERSAMPLE, s.bitsPerSample);
  TIFFSetField(output, TIFFTAG_SAMPLESPERPIXEL, s.samplesPerPixel);
  TIFFSetField(output, TIFFTAG_SUBFILETYPE, uint32_t{FILETYPE_PAGE});
  // Pages are counted from 0; the total (0, "unknown", until then) is
  // patched in once the last page is written. At most 1000 pages.
  TIFFSetField(output, TIFFTAG_PAGENUMBER, static_cast<int>(index), 0);
  // DateTime is exactly "YYYY:MM:DD HH:MM:SS" or absent: an empty one is
  // an invalid field. An empty ImageDescription is a valid one.
  if (!page.dateTime.empty()) TIFFSetField(output, TIFFTAG_DATETIME, page.dateTime.c_str());
  TIFFSetField(output, TIFFTAG_IMAGEDESCRIPTION, page.imageDescription.c_str());
}

const char* codingName() {
  if (outputSettings.compression == COMPRESSION_CCITTFAX4) return "G4";
  return (outputSettings.group3Options & GROUP3OPT_2DENCODING) != 0 ? "G3 2D" : "G3 1D";
}
