// Runs of bits within packed rows (bit_spans.h).
#include "image/bit_spans.h"

#include <cstring>

void placeBits(const uint8_t* in, uint64_t bits, uint8_t* out, uint64_t from) {
  uint8_t* at = out + from / 8;
  const unsigned shift = static_cast<unsigned>(from % 8);
  const uint64_t bytes = (bits + 7) / 8;
  if (shift == 0) {
    std::memcpy(at, in, static_cast<size_t>(bytes));
    return;
  }
  // Byte i of `in` straddles two of `out`; the last one past `in`'s end is
  // written only when bits of `in` reach it.
  const uint64_t reach = (shift + bits + 7) / 8;
  at[0] = static_cast<uint8_t>((at[0] & (0xff00u >> shift)) | in[0] >> shift);
  for (uint64_t i = 1; i < reach; ++i) {
    const unsigned hi = in[i - 1];
    const unsigned lo = i < bytes ? in[i] : 0u;
    at[i] = static_cast<uint8_t>((hi << 8 | lo) >> shift);
  }
}

void extractBits(const uint8_t* in, uint64_t from, uint64_t bits, uint8_t* out) {
  const uint8_t* at = in + from / 8;
  const unsigned shift = static_cast<unsigned>(from % 8);
  const uint64_t bytes = (bits + 7) / 8;
  const uint64_t last = (shift + bits - 1) / 8;  // of `at`
  for (uint64_t i = 0; i < bytes; ++i) {
    const unsigned lo = i + 1 <= last ? at[i + 1] : 0u;
    out[i] = static_cast<uint8_t>(shift == 0 ? at[i] : (at[i] << shift | lo >> (8 - shift)));
  }
  if (bits % 8 != 0) out[bytes - 1] = static_cast<uint8_t>(out[bytes - 1] & (0xff00u >> (bits % 8)));
}
