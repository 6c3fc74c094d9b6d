/*
 * Encodes images with libjpeg and libpng into memory, writes the finished bytes to a path in one
 * go, and decodes a JPEG back from bytes read whole. Because of that order an image the library
 * rejects creates no file. Both libraries report a fatal error by jumping back to a setjmp in the
 * calling function, which releases the library's object and returns failure: false from the
 * writers, empty samples from the decoder.
 */
#include "image_fixture.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

namespace {

// The manager must stay the first member: libjpeg holds only a pointer to it, and jpegFailed casts
// that pointer back to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The 1 makes the pending setjmp yield nonzero,
// which selects the cleanup branch.
void jpegFailed(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// An APP1 Exif marker holding IFD0 with one entry, Orientation.
std::vector<uint8_t> exifOrientation(uint16_t value) {
  // The value is a two-byte number at the left of a four-byte field, so orientation 6 ends the
  // entry with 0, 6, 0, 0.
  return {'E', 'x', 'i', 'f', 0, 0,  // marker name
          'M', 'M', 0, 42, 0, 0, 0, 8,  // big-endian TIFF header, IFD0 at 8
          0, 1,                          // one entry
          0x01, 0x12, 0, 3, 0, 0, 0, 1, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), 0, 0,
          0, 0, 0, 0};  // no next IFD
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readBytes(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

bool writeBytes(const std::string& path, const unsigned char* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // The close comes first in the condition so that it also happens after a short write; its result
  // counts because buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok;
}

void appendBytes(png_structp png, png_bytep data, size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

}  // namespace

bool writeJpeg(const std::string& path, const JpegSpec& image) {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = jpegFailed;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // Starting from a null buffer, libjpeg allocates and grows its own; it sets the pointer and size
  // for good when compression finishes, and the caller frees it.
  jpeg_mem_dest(&info, &data, &size);
  info.image_width = image.width;
  info.image_height = image.rows;
  info.input_components = image.components;
  info.in_color_space = image.components == 1 ? JCS_GRAYSCALE : image.components == 3 ? JCS_RGB : JCS_CMYK;
  // Picks the file's colour space from the input one, so that must be set already; it also resets
  // quality, density and scan layout, so those are set after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, image.quality, TRUE);
  info.density_unit = static_cast<UINT8>(image.densityUnit);
  info.X_density = image.xDensity;
  info.Y_density = image.yDensity;
  if (image.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  if (image.orientation != 0) {
    const std::vector<uint8_t> exif = exifOrientation(image.orientation);
    // libjpeg takes extra markers only between the start of compression and the first row.
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  const size_t stride = size_t{image.width} * static_cast<size_t>(image.components);
  for (uint32_t r = 0; r < image.rows; ++r) {
    JSAMPROW row = const_cast<JSAMPROW>(image.samples.data() + r * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  const bool ok = writeBytes(path, data, size);
  jpeg_destroy_compress(&info);
  std::free(data);
  return ok;
}

Samples decodeJpeg(const std::string& path, bool grey, uint32_t* width, uint32_t* rows, int* components) {
  const std::string bytes = readBytes(path);
  Samples out;
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = jpegFailed;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return Samples();
  }
  jpeg_create_decompress(&info);
  // The source is not copied, so the string has to outlive the decoding.
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  // Reading the header sets a default output colour space; the override has to fall between that
  // and the start of decompression, which fixes the output geometry.
  if (grey) info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  *width = info.output_width;
  *rows = info.output_height;
  *components = info.output_components;
  const size_t stride = size_t{info.output_width} * static_cast<size_t>(info.output_components);
  out.resize(stride * info.output_height);
  // libjpeg advances output_scanline as it delivers rows, so it serves as both the row index and
  // the end condition.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

bool writePng(const std::string& path, const PngSpec& image) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &bytes, appendBytes, nullptr);
  png_set_IHDR(png, info, image.width, image.rows, image.bits, image.colourType,
               image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // Stops before an incomplete last triple: 7 bytes give 2 entries.
  for (size_t i = 0; i + 2 < image.palette.size(); i += 3) {
    palette.push_back(png_color{image.palette[i], image.palette[i + 1], image.palette[i + 2]});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!image.paletteAlpha.empty()) {
    png_set_tRNS(png, info, image.paletteAlpha.data(), static_cast<int>(image.paletteAlpha.size()), nullptr);
  }
  if (image.pixelsPerMetre != 0) {
    png_set_pHYs(png, info, image.pixelsPerMetre, image.pixelsPerMetre, PNG_RESOLUTION_METER);
  }
  // Emits the chunks that precede the image data, so palette, transparency and resolution have to
  // be set by now.
  png_write_info(png, info);
  // Counts packed bytes, so 900 pixels of 4 bits take 450; the samples must be laid out with this
  // same stride.
  const size_t stride = png_get_rowbytes(png, info);
  // Pointers to all the rows are needed at once because an interlaced image is written in several
  // passes over them.
  std::vector<png_bytep> rows(image.rows);
  for (uint32_t r = 0; r < image.rows; ++r) rows[r] = const_cast<png_bytep>(image.samples.data() + r * stride);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return writeBytes(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
