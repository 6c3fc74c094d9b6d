// The calls into libjpeg (jpeg_decode.h). Nothing here has a destructor:
// a fatal error longjmps back into the function that set the jump, past
// libjpeg's own frames only.
#include "sources/jpeg_decode.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <jerror.h>

namespace {

JpegState* stateOf(j_common_ptr info) { return static_cast<JpegState*>(info->client_data); }

[[noreturn]] void failed(j_common_ptr info) {
  JpegState* s = stateOf(info);
  info->err->format_message(info, s->failure);
  longjmp(s->error.jump, 1);
}

// Warnings (level -1) are corrupt data that libjpeg decodes on through;
// trace messages (levels above 0) say nothing of the image.
void message(j_common_ptr info, int level) {
  if (level >= 0) return;
  JpegState* s = stateOf(info);
  // The first since the reader last looked: later ones in the same call
  // follow from it (data cut short, then a segment cut short).
  if (s->warnings == s->warningsTaken) info->err->format_message(info, s->warning);
  ++s->warnings;
  ++info->err->num_warnings;
}

// A progressive image's scans are all read before its first row, each a
// pass over every block it covers: a scan that ends its band of blocks in
// a single run takes a few bytes, so a megabyte of them over a 4000 x 4000
// image took half a minute. libjpeg's own scripts use ten or so, encoders
// that search for the smallest file some tens.
constexpr int kMaxScans = 500;

void progress(j_common_ptr common) {
  if (!common->is_decompressor) return;
  const auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number <= kMaxScans) return;
  JpegState* s = stateOf(common);
  std::snprintf(s->failure, sizeof s->failure, "more than %d scans, far more than any image needs", kMaxScans);
  longjmp(s->error.jump, 1);
}

void initSource(j_decompress_ptr) {}

// Refills from the descriptor. At the end of the file, as libjpeg's own
// stdio source does: a warning, and an end-of-image marker, so that the
// rows not yet decoded come out flat rather than the run ending.
boolean fillInput(j_decompress_ptr info) {
  JpegState* s = static_cast<JpegState*>(info->client_data);
  ssize_t got;
  do {
    got = read(s->fd, s->buffer, sizeof s->buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    s->endOfData = true;
    WARNMS(info, JWRN_JPEG_EOF);
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    got = 2;
  }
  info->src->next_input_byte = s->buffer;
  info->src->bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = info->src;
  size_t left = static_cast<size_t>(count);
  while (left > src->bytes_in_buffer) {
    left -= src->bytes_in_buffer;
    fillInput(info);  // at the end, it leaves the end-of-image marker
    if (static_cast<JpegState*>(info->client_data)->endOfData) return;
  }
  src->next_input_byte += left;
  src->bytes_in_buffer -= left;
}

void termSource(j_decompress_ptr) {}

}  // namespace

bool jpegCreate(JpegState* s, int fd, long maxMemory) {
  s->fd = fd;
  s->info.err = jpeg_std_error(&s->error.pub);
  s->error.pub.error_exit = failed;
  s->error.pub.emit_message = message;
  s->info.client_data = s;
  if (setjmp(s->error.jump) != 0) return false;
  jpeg_create_decompress(&s->info);
  s->created = true;
  // Within the page's bound: past it libjpeg fails (it has no backing
  // store) rather than take the memory.
  s->info.mem->max_memory_to_use = maxMemory;
  s->source.init_source = initSource;
  s->source.fill_input_buffer = fillInput;
  s->source.skip_input_data = skipInput;
  s->source.resync_to_restart = jpeg_resync_to_restart;
  s->source.term_source = termSource;
  s->source.bytes_in_buffer = 0;
  s->source.next_input_byte = nullptr;
  s->info.src = &s->source;
  s->progress.progress_monitor = progress;
  s->info.progress = &s->progress;
  jpeg_save_markers(&s->info, JPEG_APP0 + 1, 0xffff);
  return true;
}

bool jpegReadHeader(JpegState* s) {
  if (setjmp(s->error.jump) != 0) return false;
  jpeg_read_header(&s->info, TRUE);
  return true;
}

bool jpegStart(JpegState* s) {
  if (setjmp(s->error.jump) != 0) return false;
  jpeg_start_decompress(&s->info);
  return true;
}

bool jpegReadRow(JpegState* s, uint8_t* row) {
  if (setjmp(s->error.jump) != 0) return false;
  JSAMPROW rows[1] = {row};
  if (jpeg_read_scanlines(&s->info, rows, 1) == 1) return true;
  // Only a suspending source returns no row; this one never suspends, but
  // a row that does not come is no row.
  std::strcpy(s->failure, "no row returned");
  return false;
}

void jpegDestroy(JpegState* s) {
  if (!s->created) return;
  // Destroying cannot fail, but a jump set here keeps a stray error_exit
  // from jumping into a frame long gone.
  if (setjmp(s->error.jump) != 0) return;
  jpeg_destroy_decompress(&s->info);
  s->created = false;
}
