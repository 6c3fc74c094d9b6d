// libtiff's client procedures over a descriptor that stays its owner's, and
// the one patch made to the complete file: its pages' total. What libtiff
// writes reaches the descriptor and nothing else; where the descriptor's
// file goes once complete is files/output_file.h's concern.
#ifndef FINEFAX_TIFF_CLIENT_IO_H
#define FINEFAX_TIFF_CLIENT_IO_H

#include <cstdint>

#include <tiffio.h>

#include "refusal.h"

// Opens libtiff's handle ("w": a classic TIFF in the machine's byte order)
// on `fd`, a new file open for reading and writing, with `name` in libtiff's
// messages. The descriptor stays the caller's: TIFFClose leaves it open, for
// the fsync and close that must succeed. libtiff's own descriptor
// procedures lose errno (a failed write becomes "Write error" and no more):
// the first failed write or seek leaves its errno in runState.outputErrno.
// Returns nullptr when libtiff cannot open it.
TIFF* openTiffWriting(const char* name, int fd);

// Writes `total` as the second value of every page's PageNumber (TIFF Class
// F: the pages of the document) in the complete TIFF file `fd`, after
// libtiff has closed its handle. The file is walked directory by directory,
// each PageNumber entry (two SHORTs inside the entry) patched where it
// stands: nothing else of the file moves. Both byte orders are read, as the
// file says. When that fails, returns a System refusal, "numbering its
// pages: " and the system's reason (EIO's when the file is not as it was
// written: a chain of other than `total` pages, a directory without the
// field, a total past 65535).
Refusal numberTiffPages(int fd, uint32_t total);

#endif  // FINEFAX_TIFF_CLIENT_IO_H
