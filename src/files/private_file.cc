// Private temporary files and copies between descriptors. A TIFF is read and
// written by seeking, so whatever cannot seek (a pipe, a FIFO, a socket, a
// device) is met through a private temporary file: the input copied into
// one before it is read, the output produced in one and copied out once
// complete. Such a file never has a name another process could use, and
// none is left behind by any ending of the run.
#include "files/private_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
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

namespace {

// The number a directory entry of a descriptor folder stands for: digits
// only, no sign, no leading zero (the kernel has no "01"), and within what a
// descriptor can be.
int descriptorNumber(const std::string& digits) {
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
      (digits.size() > 1 && digits[0] == '0')) {
    return -1;
  }
  return std::atoi(digits.c_str());
}

std::string canonicalFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  return realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Whether `folder` is this process's own descriptor folder, however it is
// spelt: /dev/fd, /proc/self/fd, /proc/thread-self/fd, /proc/<pid>/fd,
// /proc/<pid>/task/<tid>/fd, with any "." , ".." or "//" in them. Compared
// once resolved, not by their text: /proc/self is itself a link to
// /proc/<pid>.
bool isOwnDescriptorFolder(const std::string& folder) {
  const std::string resolved = canonicalFolder(folder);
  if (resolved.empty()) return false;
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    if (resolved == canonicalFolder(own)) return true;
  }
  return false;
}

bool closedAtStart[3] = {false, false, false};

}  // namespace

int descriptorNamed(const std::string& name) {
  // The usual spellings, known without /proc.
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.compare(0, prefix.size(), prefix) == 0 && name.find('/', prefix.size()) == std::string::npos) {
      const int number = descriptorNumber(name.substr(prefix.size()));
      if (number >= 0) return number;
    }
  }
  // Any other way there: the folder part resolved, the last part followed
  // while it is a link that leads elsewhere (/dev/stdout and the like).
  std::string current = name;
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit
    const size_t slash = current.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : current.substr(0, slash);
    const std::string last = slash == std::string::npos ? current : current.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return -1;
    if (isOwnDescriptorFolder(folder)) return descriptorNumber(last);
    char link[PATH_MAX];
    const ssize_t n = readlink(current.c_str(), link, sizeof link);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof link)) return -1;  // not a link
    const std::string to(link, static_cast<size_t>(n));
    current = to[0] == '/' ? to : folder + "/" + to;
  }
  return -1;
}

void noteClosedAtStart(int fd) {
  if (fd >= 0 && fd <= 2) closedAtStart[fd] = true;
}

int dupCallerDescriptor(int fd) {
  if (fd >= 0 && fd <= 2 && closedAtStart[fd]) {
    errno = EBADF;
    return -1;
  }
  return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool isCallerDescriptor(int fd) {
  if (fd >= 0 && fd <= 2 && closedAtStart[fd]) {
    errno = EBADF;
    return false;
  }
  return fcntl(fd, F_GETFD) != -1;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode) && !S_ISSOCK(a.st_mode);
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

uint64_t fileSizeOf(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool waitUntilReady(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = poll(&p, 1, -1);
    if (n > 0) return true;  // ready, or an error or hang-up the retry will show
    if (n < 0 && errno != EINTR) return false;
  }
}

bool writeAll(int fd, const void* data, size_t n, size_t* written) {
  const char* p = static_cast<const char*>(data);
  if (written != nullptr) *written = 0;
  while (n > 0) {
    const ssize_t done = write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(fd, POLLOUT)) continue;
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
