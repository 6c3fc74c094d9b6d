// The sample form: what the current page's samples are (grey, palette,
// RGB, CMYK, CIELab, YCbCr JPEG; their bits, planes and alpha), read from
// its directory once, before anything sizes a row, into the SampleForm the
// grey rows (image/grey_rows.h) are made by. The first stage of reading a
// page that is not a bilevel page in strips (read_grey.h).
#ifndef FINEFAX_SAMPLE_FORM_H
#define FINEFAX_SAMPLE_FORM_H

#include <cstdint>
#include <string>

#include "finefax.h"
#include "image/grey_rows.h"
#include "refusal.h"

// More samples a pixel than any colour form and a few extras take is no
// page anyone made.
constexpr uint16_t kMaxSamples = 16;

// Reads what the current page's samples are into *form and names the form
// in *name ("RGB 8-bit with alpha"). Returns a refusal of kind Form, naming
// what the page is, when this tool does not read its samples. For YCbCr
// JPEG pages, libtiff is told to hand over RGB (or the page is read as its
// Y plane): call it before anything sizes a row.
Refusal readSampleForm(TIFF* input, uint16_t compression, SampleForm* form, std::string* name);

// The page's BitsPerSample and SamplesPerPixel in words, for a refusal.
std::string sampleSizeText(TIFF* input);

#endif  // FINEFAX_SAMPLE_FORM_H
