// The calls into libpng (png_decode.h). Nothing here has a destructor: an
// error longjmps back into the function that set the jump, past libpng's own
// frames only.
#include "sources/png_decode.h"

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace {

PngState* stateOf(png_structp png) { return static_cast<PngState*>(png_get_error_ptr(png)); }

void copyText(char* to, size_t size, const char* text) {
  std::strncpy(to, text != nullptr ? text : "", size - 1);
  to[size - 1] = 0;
}

[[noreturn]] void failed(png_structp png, png_const_charp text) {
  PngState* s = stateOf(png);
  copyText(s->failure, sizeof s->failure, text);
  png_longjmp(png, 1);
}

void warned(png_structp png, png_const_charp text) {
  PngState* s = stateOf(png);
  // The first since the reader last looked.
  if (s->warnings == s->warningsTaken) copyText(s->warning, sizeof s->warning, text);
  ++s->warnings;
  if (text != nullptr && std::strstr(text, "CRC error") != nullptr) ++s->badChecksums;
}

// Reads from the descriptor through the state's buffer. A file that ends
// before libpng's data does is an error: the rows not yet read are lost.
void readData(png_structp png, png_bytep data, size_t length) {
  PngState* s = static_cast<PngState*>(png_get_io_ptr(png));
  while (length > 0) {
    if (s->at == s->have) {
      ssize_t got;
      do {
        got = read(s->fd, s->buffer, sizeof s->buffer);
      } while (got < 0 && errno == EINTR);
      if (got < 0) png_error(png, "the file cannot be read");
      if (got == 0) png_error(png, "the file ends before its image data does");
      s->at = 0;
      s->have = static_cast<size_t>(got);
    }
    const size_t n = s->have - s->at < length ? s->have - s->at : length;
    std::memcpy(data, s->buffer + s->at, n);
    s->at += n;
    data += n;
    length -= n;
  }
}

}  // namespace

bool pngCreate(PngState* s, int fd, uint32_t maxWidth, uint32_t maxRows, size_t chunkBytes) {
  s->fd = fd;
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, failed, warned);
  if (s->png == nullptr) {
    copyText(s->failure, sizeof s->failure, "not enough memory");
    return false;
  }
  if (setjmp(png_jmpbuf(s->png)) != 0) return false;
  s->info = png_create_info_struct(s->png);
  if (s->info == nullptr) png_error(s->png, "not enough memory");
  png_set_read_fn(s->png, s, readData);
  png_set_user_limits(s->png, maxWidth, maxRows);
  png_set_chunk_cache_max(s->png, 128);
  png_set_chunk_malloc_max(s->png, chunkBytes);
  png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_crc_action(s->png, PNG_CRC_WARN_USE, PNG_CRC_WARN_DISCARD);
  // libpng asks for image data in pieces of this size, each whole or not at
  // all: a file cut short loses at most this much before the cut.
  png_set_compression_buffer_size(s->png, 1024);
  return true;
}

bool pngReadInfo(PngState* s) {
  if (setjmp(png_jmpbuf(s->png)) != 0) return false;
  png_read_info(s->png, s->info);
  return true;
}

bool pngPrepare(PngState* s, bool swap16, bool transparencyToAlpha, int* passes) {
  if (setjmp(png_jmpbuf(s->png)) != 0) return false;
  if (swap16) png_set_swap(s->png);
  if (transparencyToAlpha) png_set_tRNS_to_alpha(s->png);
  *passes = png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  return true;
}

bool pngReadRow(PngState* s, uint8_t* row) {
  if (setjmp(png_jmpbuf(s->png)) != 0) return false;
  png_read_row(s->png, row, nullptr);
  return true;
}

bool pngReadImage(PngState* s, uint8_t** rows) {
  if (setjmp(png_jmpbuf(s->png)) != 0) return false;
  png_read_image(s->png, rows);
  return true;
}

void pngDestroy(PngState* s) {
  if (s->png == nullptr) return;
  png_destroy_read_struct(&s->png, s->info != nullptr ? &s->info : nullptr, nullptr);
  s->png = nullptr;
  s->info = nullptr;
}
