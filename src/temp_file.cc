// The output's temporary file, from creation to rename or removal. The
// output path changes once, by rename(2), to a file that has been written,
// synced and closed; a run that fails, or is ended by SIGTERM, SIGHUP,
// SIGINT or another signal that would end it, leaves the path as it was and
// no temporary file behind. (SIGKILL and a crash cannot be caught: they
// leave the hidden file, never a torn output.)
//
// The temporary file is in one of three states:
//
//   Inactive  No file: nothing to remove. The state before creation, after
//             the rename and after removal.
//   Open      The file exists under its hidden name, tempFd is open, and
//             libtiff writes it through a duplicate of tempFd.
//   Closed    The file exists, and has been synced and closed (or the close
//             failed: tempFd is gone either way). Only a rename or a
//             removal may follow.
//
// Transitions, each made with the cleanup signals blocked, so that
// the handler finds either the state before or the state after, never one
// in between:
//
//   Inactive -> Open          createTempFile: open(O_CREAT | O_EXCL)
//   Open     -> Closed        closeTempFile: fsync, close
//   Closed   -> Inactive      renameTempFile: the hidden name becomes the output
//   Open or Closed -> Inactive  deleteTempFile: close if open, unlink
//
// The signal handler and the atexit handler remove the file in the Open and
// Closed states. The handler calls only async-signal-safe functions
// (getpid, unlink, sigaction, raise), reads only the plain state below,
// removes a file only when this process created it (a forked child must not
// remove its parent's), then puts back the default action and raises the
// signal again, so the caller sees the usual death by that signal.
#include "temp_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "finefax.h"

namespace {

enum TempState : int { kInactive, kOpen, kClosed };

// Read by the signal handler: set only with the cleanup signals blocked.
volatile sig_atomic_t tempState = kInactive;
pid_t tempOwner = 0;
char tempPath[PATH_MAX];
int tempFd = -1;

std::string outputPath;  // the operand, for messages and the last check
std::string targetPath;  // the file it names after links: renamed over
bool inPlace = false;
bool inputKnown = false;
dev_t inputDevice = 0;
ino_t inputInode = 0;

// Every signal that ends a process by default and can be caught, but
// SIGPIPE, which is ignored: a log reader that goes away must not cost the
// fax. SIGXFSZ is ignored too: a file size limit is a write error.
const int kCleanupSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGALRM,
                               SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
bool handlersInstalled = false;

void removeTempFileNow() {
  if (tempState != kInactive && tempOwner == getpid()) unlink(tempPath);
  tempState = kInactive;
}

void removeOnSignal(int signo) {
  const int savedErrno = errno;
  removeTempFileNow();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signo, &byDefault, nullptr);
  // Blocked until this handler returns, then delivered with the default
  // action: the process ends by the signal it was sent.
  raise(signo);
  errno = savedErrno;
}

void removeAtExit() {
  if (tempState == kOpen && tempFd >= 0) close(tempFd);
  removeTempFileNow();
}

sigset_t cleanupSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kCleanupSignals) sigaddset(&set, signo);
  return set;
}

sigset_t blockCleanupSignals() {
  const sigset_t set = cleanupSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &set, &previous);
  return previous;
}

void restoreSignals(const sigset_t& previous) { sigprocmask(SIG_SETMASK, &previous, nullptr); }

void installHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  for (int signo : kCleanupSignals) {
    struct sigaction current {};
    // A signal ignored from the start stays ignored: a shell does that to
    // SIGINT for a background job, nohup to SIGHUP, and the caller then
    // wants the run to go on.
    if (sigaction(signo, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removeOnSignal;
    action.sa_mask = cleanupSignals();
    sigaction(signo, &action, nullptr);
  }
  std::atexit(removeAtExit);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from `path` to the name that is not one (which may
// not exist yet: a dangling link's target is created, as open(2) would).
// Returns false with errno set on a loop or an unreadable link.
bool followLinks(const std::string& path, std::string* target) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = current;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(current.c_str(), link, sizeof link);
    if (n < 0) return false;
    if (n == static_cast<ssize_t>(sizeof link)) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string to(link, static_cast<size_t>(n));
    current = to[0] == '/' ? to : folderOf(current) + "/" + to;
  }
  errno = ELOOP;
  return false;
}

// Six letters or digits; O_EXCL, not the letters, makes the name safe.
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

bool isInput(const struct stat& st) {
  return inputKnown && st.st_dev == inputDevice && st.st_ino == inputInode;
}

void reportNotWritten(const char* step, int error) {
  reportLoss(outputPath, 0,
             std::string("not written (") + step + ": " + std::strerror(error) + "); left as it was");
}

void refuseInput() { reportLoss(outputPath, 0, "is the input file; refusing to overwrite it"); }

int cannotOpen(int error) {
  reportLoss(outputPath, 0, std::string("cannot open the output file: ") + std::strerror(error));
  return -1;
}

// Inactive -> Open. A hidden name beside targetPath, so the rename stays
// within one file system and a reader of the folder skips it. A file to be
// replaced passes on its mode, and its owner and group where the process
// may set them; a new file gets 0666 as open(2) applies the umask (and the
// folder's default ACL) to it. Returns the descriptor, or -1 with errno set
// and nothing left.
int createTempFile(const struct stat* replaced) {
  installHandlers();
  // NAME_MAX is 255: room for the dot and ".finefax-XXXXXX".
  const std::string stem = folderOf(targetPath) + "/." + nameOf(targetPath).substr(0, 200) + ".finefax-";
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    const std::string name = stem + randomSuffix();
    if (name.size() >= sizeof tempPath) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const sigset_t previous = blockCleanupSignals();
    fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, replaced != nullptr ? 0600 : 0666);
    const int openErrno = errno;
    if (fd >= 0) {
      std::memcpy(tempPath, name.c_str(), name.size() + 1);
      tempOwner = getpid();
      tempFd = fd;
      tempState = kOpen;
    }
    restoreSignals(previous);
    if (fd < 0 && openErrno != EEXIST) {
      errno = openErrno;
      return -1;
    }
  }
  if (fd < 0) return -1;  // EEXIST a hundred times
  if (replaced != nullptr) {
    // Owner before mode: a change of owner clears the set-user-ID bit.
    if (fchown(fd, replaced->st_uid, replaced->st_gid) != 0) {
      if (fchown(fd, static_cast<uid_t>(-1), replaced->st_gid) != 0) {
        // Not permitted: the file becomes this process's, as a new one would.
      }
    }
    if (fchmod(fd, replaced->st_mode & 07777) != 0) {
      const int error = errno;
      discardOutputFile();
      errno = error;
      return -1;
    }
  }
  return fd;
}

// Open -> Closed. Returns false with errno set, naming the step in *step.
bool closeTempFile(const char** step) {
  *step = "fsync";
  bool ok = fsync(tempFd) == 0;
  int error = errno;
  const sigset_t previous = blockCleanupSignals();
  const int closed = close(tempFd);
  if (ok && closed != 0) {
    ok = false;
    error = errno;
    *step = "close";
  }
  tempFd = -1;
  tempState = kClosed;
  restoreSignals(previous);
  errno = error;
  return ok;
}

// Closed -> Inactive, on success only.
bool renameTempFile() {
  const sigset_t previous = blockCleanupSignals();
  const bool ok = rename(tempPath, targetPath.c_str()) == 0;
  const int error = errno;
  if (ok) tempState = kInactive;
  restoreSignals(previous);
  errno = error;
  return ok;
}

// Makes the rename itself durable. A file system that cannot sync a folder
// says EINVAL: there is nothing more to do there.
bool syncFolder(int* error) {
  const int fd = open(folderOf(targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  *error = errno;
  close(fd);
  return ok;
}

// The path that is about to be replaced may have become the input since the
// run began (a name swapped under it); the temporary file itself never can,
// being new.
bool pathIsInput() {
  struct stat st {};
  return (stat(outputPath.c_str(), &st) == 0 && isInput(st)) ||
         (stat(targetPath.c_str(), &st) == 0 && isInput(st));
}

int openInPlace() {
  const int fd = open(outputPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return cannotOpen(errno);
  struct stat st {};
  if (fstat(fd, &st) == 0 && isInput(st)) {
    close(fd);
    refuseInput();
    return -1;
  }
  // Truncated only now that it is known not to be the input.
  if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    const int error = errno;
    close(fd);
    return cannotOpen(error);
  }
  inPlace = true;
  return fd;
}

}  // namespace

int openOutputFile(const char* path, int inputFd) {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  outputPath = path;
  inPlace = false;
  struct stat input {};
  inputKnown = fstat(inputFd, &input) == 0;
  inputDevice = input.st_dev;
  inputInode = input.st_ino;
  if (!followLinks(outputPath, &targetPath)) return cannotOpen(errno);
  // No file name to put a temporary file beside: "" or "folder/".
  if (nameOf(targetPath).empty()) return cannotOpen(targetPath.empty() ? ENOENT : EISDIR);

  struct stat existing {};
  const bool exists = stat(targetPath.c_str(), &existing) == 0;
  // By any name or link: refused before anything is opened for writing.
  if (exists && isInput(existing)) {
    refuseInput();
    return -1;
  }
  if (exists && !S_ISREG(existing.st_mode)) return openInPlace();
  // The output's own permission decides whether it may be replaced, as it
  // did when the output was opened for writing.
  if (exists && faccessat(AT_FDCWD, targetPath.c_str(), W_OK, AT_EACCESS) != 0) return cannotOpen(errno);
  const int fd = createTempFile(exists ? &existing : nullptr);
  if (fd < 0 && exists && (errno == EACCES || errno == EPERM)) return openInPlace();
  if (fd < 0) return cannotOpen(errno);
  // libtiff closes its descriptor without saying whether that worked; the
  // unit keeps its own for the fsync and the close that must succeed.
  const int forLibtiff = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (forLibtiff < 0) {
    const int error = errno;
    discardOutputFile();
    return cannotOpen(error);
  }
  return forLibtiff;
}

bool outputInPlace() { return inPlace; }

CommitResult commitOutputFile() {
  if (inPlace) return CommitResult::Replaced;
  if (tempState != kOpen) return CommitResult::NotWritten;
  const char* step = "";
  if (!closeTempFile(&step)) {
    const int error = errno;
    discardOutputFile();
    reportNotWritten(step, error);
    return CommitResult::NotWritten;
  }
  if (pathIsInput()) {
    discardOutputFile();
    refuseInput();
    return CommitResult::IsInput;
  }
  if (!renameTempFile()) {
    const int error = errno;
    discardOutputFile();
    reportNotWritten("rename", error);
    return CommitResult::NotWritten;
  }
  int error = 0;
  if (!syncFolder(&error)) {
    reportLoss(outputPath, 0,
               std::string("written, but its folder could not be synced (") + std::strerror(error) +
                   "); the new file may not survive a crash");
    return CommitResult::Unsynced;
  }
  return CommitResult::Replaced;
}

void discardOutputFile() {
  const sigset_t previous = blockCleanupSignals();
  if (tempState == kOpen && tempFd >= 0) close(tempFd);
  tempFd = -1;
  removeTempFileNow();
  restoreSignals(previous);
}
