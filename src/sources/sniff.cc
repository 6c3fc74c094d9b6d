// What an input is, by its first bytes, never by its name: a fax server's
// spool names files as it pleases.
#include <algorithm>
#include <cstring>

#include "sources/page_source.h"

InputKind sniffInput(const uint8_t* head, size_t size) {
  if (size >= 4 && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                    (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)))) {
    return InputKind::Tiff;
  }
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size >= sizeof kPng && std::memcmp(head, kPng, sizeof kPng) == 0) return InputKind::Png;
  if (size >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) return InputKind::Jpeg;
  // Readers accept "%PDF-" anywhere in the first kilobyte: mail gateways and
  // printer drivers put a line or a PJL header before it.
  static const char kPdf[] = "%PDF-";
  const size_t n = std::min(size, kSniffBytes);
  for (size_t i = 0; i + 5 <= n; ++i) {
    if (head[i] == '%' && std::memcmp(head + i, kPdf, 5) == 0) return InputKind::Pdf;
  }
  return InputKind::Unknown;
}
