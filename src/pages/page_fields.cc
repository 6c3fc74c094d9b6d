// The output page description: every page is one strip of CCITT Group 3
// one-dimensional data, WhiteIsZero, 204 dpi across, with the input's
// DateTime (when a page had one) and ImageDescription carried over. Nothing
// else of the input page reaches the output.
#include "finefax.h"

void setPageFields(TIFF* output) {
  const OutputSettings& s = outputSettings;
  TIFFSetField(output, TIFFTAG_IMAGEWIDTH, runState.imageWidth);
  TIFFSetField(output, TIFFTAG_IMAGELENGTH, runState.outLines);
  // One strip per page.
  TIFFSetField(output, TIFFTAG_ROWSPERSTRIP, runState.outLines);
  TIFFSetField(output, TIFFTAG_RESOLUTIONUNIT, s.resolutionUnit);
  // Compression first: libtiff knows the Group 3 fields only once the codec is G3.
  TIFFSetField(output, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(output, TIFFTAG_GROUP3OPTIONS, s.group3Options);
  TIFFSetField(output, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(output, TIFFTAG_FILLORDER, s.fillOrder);
  // Variadic call: resolutions travel as double.
  TIFFSetField(output, TIFFTAG_XRESOLUTION, static_cast<double>(s.xResolution));
  TIFFSetField(output, TIFFTAG_YRESOLUTION, static_cast<double>(runState.pageYResolution));
  TIFFSetField(output, TIFFTAG_PLANARCONFIG, s.planarConfig);
  TIFFSetField(output, TIFFTAG_BITSPERSAMPLE, s.bitsPerSample);
  TIFFSetField(output, TIFFTAG_SAMPLESPERPIXEL, s.samplesPerPixel);
  // DateTime is exactly "YYYY:MM:DD HH:MM:SS" or absent: an empty one is
  // an invalid field. An empty ImageDescription is a valid one.
  if (!runState.dateTime.empty()) TIFFSetField(output, TIFFTAG_DATETIME, runState.dateTime.c_str());
  TIFFSetField(output, TIFFTAG_IMAGEDESCRIPTION, runState.imageDescription.c_str());
}
