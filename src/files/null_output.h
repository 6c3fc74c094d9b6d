// An output that keeps nothing, for --check: the pages are converted and
// encoded exactly as for a real output, so that the check says what a
// conversion would do and what each page would cost, but no byte of them
// is stored anywhere.
#ifndef FINEFAX_NULL_OUTPUT_H
#define FINEFAX_NULL_OUTPUT_H

#include <tiffio.h>

// Opens libtiff's handle on an output held in memory as far as libtiff
// reads it back (the header and the page directories, which it walks to
// link each new page), the rest counted and dropped. A read of anything
// dropped fails, and the write that needed it is reported as failed, never
// served with bytes that were not written. One such output at a time;
// TIFFClose frees what it kept. Returns nullptr when libtiff cannot open it.
TIFF* openNullOutput(const char* name);

#endif  // FINEFAX_NULL_OUTPUT_H
