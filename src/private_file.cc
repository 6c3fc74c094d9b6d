// Private temporary files and copies between descriptors. A TIFF is read and
// written by seeking, so whatever cannot seek (a pipe, a FIFO, a socket, a
// device) is met through a private temporary file: the input copied into
// one before it is read, the output produced in one and copied out once
// complete. Such a file never has a name another process could use, and
// none is left behind by any ending of the run.
#include "private_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// Big enough that a copy costs a few system calls per fax page.
constexpr size_t kCopyBufferBytes = 256 * 1024;

}  // namespace

int descriptorNamed(const std::string& name) {
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // Digits only, no sign or spaces, and within what a descriptor can be.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return -1;
    }
    return std::atoi(digits.c_str());
  }
  return -1;
}

std::string privateFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

std::string randomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t counter = 0;
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^ ++counter;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005u + 1442695040888963407u;
    }
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

int openPrivateFile(const std::string& folder, bool unnamed) {
  if (unnamed) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    // Only a file system (or kernel) without unnamed files is worked around;
    // any other failure is the folder's and would recur.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  }
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return -1;
  int fd = -1;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && fd < 0 && error == EEXIST; ++attempt) {
    const std::string name = ".finefax-" + randomSuffix();
    // Nothing may end the process between the creation and the removal.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    error = errno;
    if (fd >= 0 && unlinkat(dirFd, name.c_str(), 0) != 0) {
      error = errno;
      close(fd);
      fd = -1;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
  }
  close(dirFd);
  errno = error;
  return fd;
}

bool writeAll(int fd, const void* data, size_t n, size_t* written) {
  const char* p = static_cast<const char*>(data);
  if (written != nullptr) *written = 0;
  while (n > 0) {
    const ssize_t done = write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    p += done;
    n -= static_cast<size_t>(done);
    if (written != nullptr) *written += static_cast<size_t>(done);
  }
  return true;
}

bool copyBytes(int from, int to, uint64_t size, uint64_t* copied) {
  *copied = 0;
  std::vector<char> buffer(kCopyBufferBytes);
  while (*copied < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - *copied));
    const ssize_t got = pread(from, buffer.data(), want, static_cast<off_t>(*copied));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the file is shorter than it was
      return false;
    }
    size_t written = 0;
    const bool ok = writeAll(to, buffer.data(), static_cast<size_t>(got), &written);
    *copied += written;
    if (!ok) return false;
  }
  return true;
}
