// libtiff's handle on the output's temporary file, and its pages' total
// written in place once the run knows it.
#include "files/tiff_client_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "finefax.h"
#include "files/private_file.h"

namespace {

// The handle libtiff passes back is the descriptor itself, as its own
// procedures keep it.
thandle_t handleOf(int fd) { return reinterpret_cast<thandle_t>(static_cast<intptr_t>(fd)); }

int descriptorOf(thandle_t handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

tmsize_t readOutput(thandle_t handle, void* buffer, tmsize_t size) {
  for (;;) {
    const ssize_t got = read(descriptorOf(handle), buffer, static_cast<size_t>(size));
    if (got >= 0 || errno != EINTR) return got;
  }
}

tmsize_t writeOutput(thandle_t handle, void* buffer, tmsize_t size) {
  if (writeAll(descriptorOf(handle), buffer, static_cast<size_t>(size))) return size;
  if (runState.outputErrno == 0) runState.outputErrno = errno;
  return -1;
}

toff_t seekOutput(thandle_t handle, toff_t offset, int whence) {
  const off_t at = lseek(descriptorOf(handle), static_cast<off_t>(offset), whence);
  if (at < 0 && runState.outputErrno == 0) runState.outputErrno = errno;
  return static_cast<toff_t>(at);
}

int closeOutput(thandle_t) { return 0; }

toff_t sizeOutput(thandle_t handle) { return fileSizeOf(descriptorOf(handle)); }

int mapOutput(thandle_t, void**, toff_t*) { return 0; }  // never mapped

void unmapOutput(thandle_t, void*, toff_t) {}

// Bytes of `fd` at `at`; false with errno set when they cannot all be read.
bool readAt(int fd, void* buffer, size_t size, uint64_t at) {
  for (;;) {
    const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got == static_cast<ssize_t>(size)) return true;
    if (got >= 0) errno = EIO;
    return false;
  }
}

// A classic TIFF's numbers, in the byte order its header gives.
struct ByteOrder {
  bool big;  // "MM"
  uint16_t get16(const uint8_t* p) const { return static_cast<uint16_t>(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]); }
  uint32_t get32(const uint8_t* p) const {
    return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
               : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
};

// Reads the directory at *offset: *totalAt gets where its PageNumber's
// second SHORT is (0 when it has none), *offset the next directory's.
// Returns false with errno set when it cannot be read.
bool readDirectory(int fd, const ByteOrder& order, uint32_t* offset, uint64_t* totalAt) {
  uint8_t countBytes[2];
  if (!readAt(fd, countBytes, sizeof countBytes, *offset)) return false;
  const uint16_t count = order.get16(countBytes);
  std::string entries(size_t{count} * 12 + 4, '\0');
  uint8_t* e = reinterpret_cast<uint8_t*>(&entries[0]);
  if (!readAt(fd, e, entries.size(), uint64_t{*offset} + 2)) return false;
  *totalAt = 0;
  for (uint16_t i = 0; i < count && *totalAt == 0; ++i) {
    const uint8_t* entry = e + size_t{i} * 12;
    // Tag 297, two SHORTs: page, then total, in the entry's value field.
    if (order.get16(entry) == TIFFTAG_PAGENUMBER && order.get16(entry + 2) == TIFF_SHORT &&
        order.get32(entry + 4) == 2) {
      *totalAt = uint64_t{*offset} + 2 + size_t{i} * 12 + 8 + 2;
    }
  }
  *offset = order.get32(e + size_t{count} * 12);
  return true;
}

// The patch itself: false with errno set when it fails.
bool patchPageTotals(int fd, uint32_t total) {
  uint8_t header[8];
  if (!readAt(fd, header, sizeof header, 0)) return false;
  const ByteOrder order{header[0] == 'M'};
  if ((header[0] != 'I' && header[0] != 'M') || header[1] != header[0] || order.get16(header + 2) != 42 ||
      total > UINT16_MAX) {
    errno = EIO;
    return false;
  }
  const uint8_t value[2] = {static_cast<uint8_t>(order.big ? total >> 8 : total & 0xff),
                            static_cast<uint8_t>(order.big ? total & 0xff : total >> 8)};
  uint32_t offset = order.get32(header + 4);
  uint32_t pages = 0;
  // The tool's own file: its chain has exactly `total` directories, each
  // with one PageNumber; anything else is a file not as it was written.
  for (; offset != 0 && pages < total; ++pages) {
    uint64_t at = 0;
    if (!readDirectory(fd, order, &offset, &at)) return false;
    if (at == 0) break;
    const ssize_t put = pwrite(fd, value, sizeof value, static_cast<off_t>(at));
    if (put != static_cast<ssize_t>(sizeof value)) {
      if (put >= 0) errno = EIO;
      return false;
    }
  }
  if (pages != total || offset != 0) {
    errno = EIO;
    return false;
  }
  return true;
}

}  // namespace

TIFF* openTiffWriting(const char* name, int fd) {
  return TIFFClientOpen(name, "w", handleOf(fd), readOutput, writeOutput, seekOutput, closeOutput, sizeOutput,
                        mapOutput, unmapOutput);
}

Refusal numberTiffPages(int fd, uint32_t total) {
  if (patchPageTotals(fd, total)) return Refusal();
  return Refusal(Refusal::Kind::System, std::string("numbering its pages: ") + std::strerror(errno));
}
