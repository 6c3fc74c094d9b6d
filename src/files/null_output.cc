// The output of --check: libtiff writes a whole file into it and it keeps
// only the small writes, which hold what libtiff reads back. libtiff
// writes a directory in one piece of some hundred bytes and links the next
// page by reading the last directory's entry count and next pointer; a
// page's coded rows go out in pieces of the write buffer's size and are
// never read again.
#include "files/null_output.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

namespace {

// A directory of a few dozen fields is far smaller; the coded rows of a
// page of any size fill libtiff's write buffer (64 KiB) before they go out,
// so only the last piece of a page can be this small.
constexpr tmsize_t kKeptWriteBytes = 4096;

struct NullFile {
  uint64_t offset = 0;
  uint64_t size = 0;
  std::map<uint64_t, std::vector<uint8_t>> kept;  // by offset; no two overlap
};

NullFile nullFile;

using Piece = std::map<uint64_t, std::vector<uint8_t>>::iterator;

// Forgets what is known of [at, end), except a kept piece that holds all
// of it, which is returned for patching (kept.end() when none).
Piece overwrite(uint64_t at, uint64_t end) {
  auto it = nullFile.kept.upper_bound(at);
  if (it != nullFile.kept.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second.size() > at) {
      if (before->first + before->second.size() >= end) return before;
      it = before;
    }
  }
  while (it != nullFile.kept.end() && it->first < end) it = nullFile.kept.erase(it);
  return nullFile.kept.end();
}

tmsize_t readNull(thandle_t, void* buffer, tmsize_t size) {
  if (size <= 0) return 0;
  const uint64_t at = nullFile.offset;
  const auto n = static_cast<uint64_t>(size);
  auto it = nullFile.kept.upper_bound(at);
  if (it == nullFile.kept.begin()) return 0;
  --it;
  if (it->first + it->second.size() < at + n) return 0;  // dropped, or never written
  std::memcpy(buffer, it->second.data() + (at - it->first), static_cast<size_t>(n));
  nullFile.offset += n;
  return size;
}

tmsize_t writeNull(thandle_t, void* buffer, tmsize_t size) {
  if (size <= 0) return 0;
  const uint64_t at = nullFile.offset;
  const auto n = static_cast<uint64_t>(size);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const Piece holder = overwrite(at, at + n);
  if (holder != nullFile.kept.end()) {
    std::memcpy(holder->second.data() + (at - holder->first), bytes, static_cast<size_t>(n));
  } else if (size <= kKeptWriteBytes) {
    nullFile.kept[at].assign(bytes, bytes + n);
  }
  nullFile.offset += n;
  if (nullFile.offset > nullFile.size) nullFile.size = nullFile.offset;
  return size;
}

toff_t seekNull(thandle_t, toff_t offset, int whence) {
  const uint64_t base = whence == SEEK_CUR ? nullFile.offset : whence == SEEK_END ? nullFile.size : 0;
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  nullFile.offset = base + offset;
  return nullFile.offset;
}

int closeNull(thandle_t) {
  nullFile = NullFile();
  return 0;
}

toff_t sizeNull(thandle_t) { return nullFile.size; }

int mapNull(thandle_t, void**, toff_t*) { return 0; }

void unmapNull(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* openNullOutput(const char* name) {
  nullFile = NullFile();
  return TIFFClientOpen(name, "w", nullptr, readNull, writeNull, seekNull, closeNull, sizeNull, mapNull,
                        unmapNull);
}
