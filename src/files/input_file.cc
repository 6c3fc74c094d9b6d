// The input operand, opened so that its reader can seek in it. libtiff reads
// a TIFF by offsets from its start, and so do PDF readers, so an input that
// cannot seek (standard input from a pipe, a FIFO, a socket, a character
// device) is copied whole into a private temporary file first, up to
// kMaxInputCopyBytes.
#include "files/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "finefax.h"
#include "files/private_file.h"
#include "sources/page_source.h"

namespace {

constexpr size_t kReadBufferBytes = 256 * 1024;

std::string sizeText(uint64_t bytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  return bytes % kGiB == 0 ? std::to_string(bytes / kGiB) + " GiB" : std::to_string(bytes) + " bytes";
}

int cannotOpen(const char* name, int error) {
  reportLoss(name, 0, std::string("cannot open the input file: ") + std::strerror(error));
  return -1;
}

}  // namespace

int copyInput(int fd, const std::string& name, uint64_t limit) {
  const std::string folder = privateFolder();
  const int copy = openPrivateFile(folder);
  if (copy < 0) {
    reportLoss(name, 0, "cannot copy the input into a temporary file in " + folder + ": " + std::strerror(errno));
    return -1;
  }
  std::vector<char> buffer(kReadBufferBytes);
  uint8_t start[kSniffBytes];
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(fd, POLLIN)) continue;
    if (got < 0) {
      reportLoss(name, 0, std::string("cannot read the input: ") + std::strerror(errno));
      close(copy);
      return -1;
    }
    if (got == 0) break;
    const auto n = static_cast<uint64_t>(got);
    if (n > limit - total) {
      reportLoss(name, 0, "more than " + sizeText(limit) + " from a pipe or device; not converted");
      close(copy);
      return -1;
    }
    if (!writeAll(copy, buffer.data(), static_cast<size_t>(got))) {
      reportLoss(name, 0, "cannot copy the input into a temporary file in " + folder + ": " + std::strerror(errno));
      close(copy);
      return -1;
    }
    const uint64_t before = total;
    total += n;
    // Once the bytes that tell what the input is are in, an input that is
    // none of the kinds read is copied no further.
    if (before < sizeof start) {
      std::memcpy(start + before, buffer.data(), static_cast<size_t>(std::min<uint64_t>(n, sizeof start - before)));
      if (total >= sizeof start && sniffInput(start, sizeof start) == InputKind::Unknown) break;
    }
  }
  // libtiff reads the header from the current offset.
  if (lseek(copy, 0, SEEK_SET) != 0) {
    reportLoss(name, 0, std::string("cannot read back the copy of the input: ") + std::strerror(errno));
    close(copy);
    return -1;
  }
  return copy;
}

int openInputFile(const char* name, struct stat* identity) {
  const std::string text = name;
  const int named = text == "-" ? 0 : descriptorNamed(text);
  const int fd = named >= 0 ? dupCallerDescriptor(named) : open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannotOpen(name, errno);
  if (fstat(fd, identity) != 0) {
    const int error = errno;
    close(fd);
    return cannotOpen(name, error);
  }
  if (S_ISDIR(identity->st_mode)) {
    close(fd);
    reportLoss(name, 0, "cannot open the input file: it is a directory");
    return -1;
  }
  // Read from a terminal, the run would wait silently for bytes nobody
  // types; as an output, a terminal is refused too.
  if (isatty(fd)) {
    close(fd);
    reportLoss(name, 0, "is a terminal; a TIFF file is no text, refusing to read it from there");
    return -1;
  }
  // A caller's descriptor may stand anywhere in its file: the input is what
  // follows, so only one at the start is read in place.
  const bool seekable = S_ISREG(identity->st_mode) || S_ISBLK(identity->st_mode);
  if (seekable && (named < 0 || lseek(fd, 0, SEEK_CUR) == 0)) return fd;
  const int copy = copyInput(fd, text, kMaxInputCopyBytes);
  close(fd);
  return copy;
}
