// libjpeg behind plain calls that return false instead of never returning.
// libjpeg ends a fatal error by calling error_exit, which must not return;
// with no exceptions in the tool it leaves by longjmp, so every call that can
// reach it lives in jpeg_decode.cc, in functions whose frames hold nothing
// that needs destroying. The C++ reader (jpeg_source.cc) owns a JpegState
// and calls these.
#ifndef FINEFAX_JPEG_DECODE_H
#define FINEFAX_JPEG_DECODE_H

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

constexpr size_t kJpegInputBuffer = 64 * 1024;

struct JpegState {
  jpeg_decompress_struct info;
  struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
  } error;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;  // counts the scans read
  int fd = -1;                 // read from here, not owned
  uint8_t buffer[kJpegInputBuffer];
  bool created = false;
  bool endOfData = false;      // the file ended before libjpeg's data did
  unsigned warnings = 0;       // corrupt-data warnings so far
  unsigned warningsTaken = 0;  // of them, those the reader has said
  char warning[JMSG_LENGTH_MAX] = "";  // the first one's text since then
  char failure[JMSG_LENGTH_MAX] = "";  // the fatal error's text
};

// Each returns false after a fatal libjpeg error, its text in failure; the
// state can then only be destroyed.

// Sets up decompression reading `fd` from its current offset. Markers kept
// for the reader: APP1 (Exif) and, by libjpeg itself, JFIF and Adobe's.
bool jpegCreate(JpegState* s, int fd, long maxMemory);

// Reads the header up to the first scan.
bool jpegReadHeader(JpegState* s);

// Starts decompressing (a progressive image is read whole here, into
// coefficient buffers).
bool jpegStart(JpegState* s);

// Reads the next row into `row` (output_width x output_components bytes).
bool jpegReadRow(JpegState* s, uint8_t* row);

void jpegDestroy(JpegState* s);

#endif  // FINEFAX_JPEG_DECODE_H
