// The output's temporary file, from creation to rename, copy or removal.
//
// Beside the target, the output path changes once, by renameat(2), to a file
// that has been written, synced and closed; a run that fails, or is ended by
// a signal, leaves the path as it was. Where the file system allows (ext4,
// XFS, Btrfs, tmpfs and most local ones), the file is made unnamed
// (O_TMPFILE) in the target's folder and given its hidden name only at the
// commit, just before the rename: until then no ending of the run, SIGKILL
// and a crash included, leaves anything behind. Elsewhere it has its hidden
// name from the start, and every catchable signal that would end the run
// removes it; only SIGKILL (and a crash of the kernel or the machine)
// leaves it. Everything is done through a descriptor of the target's
// folder, taken once: a folder moved during the run takes the temporary
// file, the rename and the removal with it, and the hidden file's name never
// has to fit in PATH_MAX beside a long path.
//
// The temporary file beside the target is in one of four states:
//
//   Inactive  No file: nothing to remove. The state before creation, after
//             the rename and after removal; also the state of a private
//             temporary file, which never has a name to remove.
//   Unnamed   The file exists without a name (O_TMPFILE), tempFd is open,
//             and libtiff writes it through tempFd. Closing it removes it.
//   Open      The file exists under its hidden name, tempFd is open, and
//             libtiff writes it through tempFd (or, named at the commit, it
//             is about to be closed).
//   Closed    The file exists under its hidden name, and has been synced and
//             closed (or the close failed: tempFd is gone either way). Only
//             a rename, a copy into the target, or a removal may follow.
//
// Transitions, each made with the cleanup signals blocked, so that
// the handler finds either the state before or the state after, never one
// in between:
//
//   Inactive -> Unnamed       createTempFile: openat(O_TMPFILE)
//   Inactive -> Open          createTempFile: openat(O_CREAT | O_EXCL), where
//                             the file system has no unnamed files
//   Unnamed  -> Open          closeTempFile: fsync, linkat to a hidden name
//   Open     -> Closed        closeTempFile: fsync, close
//   Closed   -> Inactive      renameTempFile: the hidden name becomes the output
//   Unnamed, Open or Closed -> Inactive  discardOutputFile: close if open,
//                             unlinkat if named
//
// The signal handler and the atexit handler remove the file in the Open and
// Closed states. The handler calls only async-signal-safe functions
// (getpid, unlinkat, sigaction, raise), reads only the plain state below,
// removes a file only when this process created it (a forked child must not
// remove its parent's), then hands the signal on to the action it had
// before (the default, or a sanitizer's), so the caller sees the usual end
// by that signal: the same status, and a core dump where the signal makes
// one. A crash runs the handler on an alternate stack, since a stack
// overflow leaves none to run on.
#include "files/temp_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "finefax.h"
#include "files/private_file.h"

namespace {

enum TempState : int { kInactive, kUnnamed, kOpen, kClosed };

// Where the complete file goes.
enum class Target {
  Replace,  // renamed over the path's file, beside it
  CopyIn,   // copied over the path's file from its start, then cut to size
  Stream,   // written to a descriptor from its current offset
};

// Read by the signal handler: set only with the cleanup signals blocked.
volatile sig_atomic_t tempState = kInactive;
pid_t tempOwner = 0;
int folderFd = -1;             // the target's folder (O_PATH)
char tempName[NAME_MAX + 1];  // the hidden file's name in it

int tempFd = -1;  // the file libtiff writes: hidden beside the target, or private
Target target = Target::Replace;
int targetFd = -1;       // CopyIn and Stream: what receives the bytes
std::string outputPath;  // the operand, for messages and the last check
std::string targetPath;  // the file it names after links
std::string targetName;  // Replace: its name in folderFd
bool inputKnown = false;
dev_t inputDevice = 0;
ino_t inputInode = 0;
struct stat inputStatus {};
std::string privateTempFolder;  // where a private temporary file was made, if one was

// Every signal that ends a process by default and can be caught, but
// SIGPIPE, which is ignored: a log reader that goes away must not cost the
// fax. SIGXFSZ is ignored too: a file size limit is a write error. The
// real-time signals, SIGRTMIN to SIGRTMAX, end a process too; glibc keeps 32
// and 33 below SIGRTMIN for its threads and refuses handlers for them.
const int kCleanupSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
bool handlersInstalled = false;

// What each signal did before the handler was installed: the default, or a
// sanitizer's report. The handler hands the signal on to it.
struct sigaction previousActions[NSIG];

// Room for the handler when the signal is a stack overflow (SIGSEGV with the
// stack used up): it then runs here. Only used when no alternate stack is
// set already (a sanitizer sets its own).
alignas(16) char alternateStack[64 * 1024];

void removeTempFileNow() {
  if ((tempState == kOpen || tempState == kClosed) && tempOwner == getpid()) unlinkat(folderFd, tempName, 0);
  tempState = kInactive;
}

// A fault the kernel raised at an instruction (a bad address, an illegal
// instruction, a division by zero): the same instruction faults again when
// the handler returns, and the fault then meets the previous action with its
// own details, so a core shows the crash where it happened and a sanitizer
// reports the real address. A signal another process sent has no such
// instruction: it is sent again.
bool raisedByFault(int signo, const siginfo_t* info) {
  const bool fault = signo == SIGSEGV || signo == SIGBUS || signo == SIGILL || signo == SIGFPE;
  return fault && info != nullptr && info->si_code > 0;
}

void removeOnSignal(int signo, siginfo_t* info, void*) {
  const int savedErrno = errno;
  removeTempFileNow();
  sigaction(signo, &previousActions[signo], nullptr);
  // Blocked until this handler returns, then delivered to the previous
  // action: the process ends by the signal it was sent, as it would have.
  if (!raisedByFault(signo, info)) raise(signo);
  errno = savedErrno;
}

void removeAtExit() {
  if ((tempState == kOpen || tempState == kUnnamed) && tempFd >= 0) close(tempFd);
  removeTempFileNow();
}

sigset_t cleanupSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kCleanupSignals) sigaddset(&set, signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) sigaddset(&set, signo);
  return set;
}

sigset_t blockCleanupSignals() {
  const sigset_t set = cleanupSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &set, &previous);
  return previous;
}

void restoreSignals(const sigset_t& previous) { sigprocmask(SIG_SETMASK, &previous, nullptr); }

void installHandler(int signo) {
  struct sigaction current {};
  // A signal ignored from the start stays ignored: a shell does that to
  // SIGINT for a background job, nohup to SIGHUP, and the caller then
  // wants the run to go on.
  if (sigaction(signo, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  previousActions[signo] = current;
  struct sigaction action {};
  action.sa_sigaction = removeOnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  action.sa_mask = cleanupSignals();
  sigaction(signo, &action, nullptr);
}

void installHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  stack_t current {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own {};
    own.ss_sp = alternateStack;
    own.ss_size = sizeof alternateStack;
    sigaltstack(&own, nullptr);
  }
  for (int signo : kCleanupSignals) installHandler(signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) installHandler(signo);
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
// not exist yet: a dangling link's target is created, as open(2) would), or
// to a name that means a descriptor (/dev/stdout is a link too, to what
// /proc shows as a text such as "pipe:[123]"). Returns false with errno set
// on a loop or an unreadable link.
bool followLinks(const std::string& path, std::string* followed) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit
    struct stat st {};
    if (descriptorNamed(current) >= 0 || lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *followed = current;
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

bool isInput(const struct stat& st) {
  return inputKnown && st.st_dev == inputDevice && st.st_ino == inputInode;
}

std::string reason(const char* step, int error) {
  return std::string(step) + (*step != '\0' ? ": " : "") + std::strerror(error);
}

void reportNotWritten(const std::string& why) { reportLoss(outputPath, 0, "not written (" + why + "); left as it was"); }

void refuseInput() { reportLoss(outputPath, 0, "is the input file; refusing to overwrite it"); }

bool cannotOpen(int error) {
  reportLoss(outputPath, 0, std::string("cannot open the output file: ") + std::strerror(error));
  return false;
}

// Opening a FIFO for writing waits for a reader, for ever when none comes: a
// script whose reader failed to start would hang with it. A FIFO that has
// its reader (one still waiting in its own open counts) opens at once; a
// reader started alongside, as `reader < fifo &` starts it, is given a
// moment to reach its open. Returns a blocking descriptor, or -1 with errno
// (ENXIO: still no reader).
int openFifoForWriting(const std::string& path) {
  constexpr int kTries = 100;                // a second in all
  constexpr long kPauseNanoseconds = 10000000;  // 10 ms
  for (int tries = 1;; ++tries) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      // The copy out blocks as it would on any FIFO the caller opened.
      const int flags = fcntl(fd, F_GETFL);
      if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO || tries == kTries) return -1;
    const timespec pause{0, kPauseNanoseconds};
    nanosleep(&pause, nullptr);
  }
}

// libtiff's own descriptor procedures lose errno: a failed write becomes
// "Write error" and no more. These keep the first reason in
// runState.outputErrno. The file stays this unit's: closing the handle
// leaves it open for the fsync and close that must succeed.
tmsize_t readOutput(thandle_t, void* buffer, tmsize_t size) {
  for (;;) {
    const ssize_t got = read(tempFd, buffer, static_cast<size_t>(size));
    if (got >= 0 || errno != EINTR) return got;
  }
}

tmsize_t writeOutput(thandle_t, void* buffer, tmsize_t size) {
  if (writeAll(tempFd, buffer, static_cast<size_t>(size))) return size;
  if (runState.outputErrno == 0) runState.outputErrno = errno;
  return -1;
}

toff_t seekOutput(thandle_t, toff_t offset, int whence) {
  const off_t at = lseek(tempFd, static_cast<off_t>(offset), whence);
  if (at < 0 && runState.outputErrno == 0) runState.outputErrno = errno;
  return static_cast<toff_t>(at);
}

int closeOutput(thandle_t) { return 0; }

toff_t sizeOutput(thandle_t) {
  struct stat st {};
  return fstat(tempFd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

int mapOutput(thandle_t, void**, toff_t*) { return 0; }  // never mapped

void unmapOutput(thandle_t, void*, toff_t) {}

// Gives the file `fd` a hidden name beside the target, so the rename stays
// within one file system and a reader of the folder skips it: a new file
// (`create`, with `mode`) or the unnamed file `fd` linked there. Sets the
// state to Open. Returns the descriptor, or -1 with errno set and nothing
// named.
int nameTempFile(int fd, bool create, mode_t mode) {
  // NAME_MAX is 255: room for the dot and ".finefax-XXXXXX".
  const std::string stem = "." + targetName.substr(0, 200) + ".finefax-";
  // An unnamed file is linked through its /proc name: linkat's AT_EMPTY_PATH
  // would need a capability the caller rarely has.
  const std::string procName = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + randomSuffix();
    const sigset_t previous = blockCleanupSignals();
    const int named = create ? openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode)
                      : linkat(AT_FDCWD, procName.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? fd
                                                                                                            : -1;
    const int error = errno;
    if (named >= 0) {
      std::memcpy(tempName, name.c_str(), name.size() + 1);
      tempOwner = getpid();
      tempFd = named;
      tempState = kOpen;
    }
    restoreSignals(previous);
    if (named >= 0 || error != EEXIST) {
      errno = error;
      return named;
    }
  }
  return -1;  // EEXIST a hundred times
}

// Inactive -> Unnamed, or -> Open where the file system has no unnamed
// files (or /proc, through which one is named, is missing): then a kill
// that cannot be caught leaves the hidden file. An unnamed file (O_TMPFILE)
// in the target's folder has no name until the commit links it, so
// whatever ends the run, SIGKILL included, leaves nothing. A file to be
// replaced passes on its mode, and its owner and group where the process
// may set them; a new file gets 0666 as open(2) applies the umask (and the
// folder's default ACL) to it. Returns the descriptor, or -1 with errno set
// and nothing left.
int createTempFile(const struct stat* replaced) {
  installHandlers();
  const mode_t mode = replaced != nullptr ? 0600 : 0666;
  int fd = openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  // Only a file system (or kernel) without unnamed files is worked around;
  // any other failure is the folder's and would recur.
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  if (fd >= 0 && access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
    close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    const sigset_t previous = blockCleanupSignals();
    tempOwner = getpid();
    tempFd = fd;
    tempState = kUnnamed;
    restoreSignals(previous);
  } else {
    fd = nameTempFile(-1, true, mode);
  }
  if (fd < 0) return -1;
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

// Unnamed or Open -> Closed: synced, named when unnamed, closed. Returns
// false with errno set, naming the step in *step; the file is then Closed
// when it has a name, still Unnamed when naming it failed.
bool closeTempFile(const char** step) {
  *step = "fsync";
  if (fsync(tempFd) != 0) return false;
  if (tempState == kUnnamed) {
    *step = "link";
    if (nameTempFile(tempFd, false, 0) < 0) return false;
  }
  *step = "";
  const sigset_t previous = blockCleanupSignals();
  const bool ok = close(tempFd) == 0;
  const int error = errno;
  tempFd = -1;
  tempState = kClosed;
  restoreSignals(previous);
  if (!ok) *step = "close";
  errno = error;
  return ok;
}

// Closed -> Inactive, on success only.
bool renameTempFile() {
  const sigset_t previous = blockCleanupSignals();
  const bool ok = renameat(folderFd, tempName, folderFd, targetName.c_str()) == 0;
  const int error = errno;
  if (ok) tempState = kInactive;
  restoreSignals(previous);
  errno = error;
  return ok;
}

// Makes the rename itself durable. folderFd is O_PATH, which cannot be
// synced: the folder is opened through it. A file system that cannot sync a
// folder says EINVAL: there is nothing more to do there.
bool syncFolder(int* error) {
  const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
         (fstatat(folderFd, targetName.c_str(), &st, 0) == 0 && isInput(st));
}

// Writes the `size` bytes of `from` into targetFd: over its old contents from
// the start, cut to size and synced (CopyIn), or from its current offset
// (Stream). Closes targetFd. A failure is reported: the target has changed.
CommitResult copyIntoTarget(int from, uint64_t size) {
  const bool inPlace = target == Target::CopyIn;
  uint64_t copied = 0;
  const char* step = "write";
  bool ok = (!inPlace || lseek(targetFd, 0, SEEK_SET) == 0) && copyBytes(from, targetFd, size, &copied);
  if (ok && inPlace) {
    step = "truncate";
    ok = ftruncate(targetFd, static_cast<off_t>(size)) == 0;
    if (ok) step = "fsync";
    ok = ok && (fsync(targetFd) == 0 || errno == EINVAL);
  }
  int error = errno;
  if (close(targetFd) != 0 && ok) {
    ok = false;
    step = "close";
    error = errno;
  }
  targetFd = -1;
  if (ok) return CommitResult::Written;
  // Not a byte went out (a reader gone, a full device): the target is as it
  // was, and a pipe got nothing.
  if (copied == 0 && std::strcmp(step, "write") == 0) {
    reportNotWritten(reason(step, error));
    return CommitResult::NotWritten;
  }
  reportLoss(outputPath, 0,
             "not completely written (" + reason(step, error) + "): " + std::to_string(copied) + " of " +
                 std::to_string(size) + " bytes" + (inPlace ? " written in place; it is damaged" : " went out"));
  return CommitResult::Incomplete;
}

uint64_t sizeOf(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The rename is refused for the target itself (EBUSY: a bind-mounted file;
// EPERM: another user's file in a sticky folder): the complete hidden file
// is copied into it instead, and removed.
CommitResult copyInsteadOfRename(int renameError) {
  const int from = openat(folderFd, tempName, O_RDONLY | O_CLOEXEC);
  int error = errno;
  targetFd = from < 0 ? -1 : openat(folderFd, targetName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (targetFd < 0) {
    if (from >= 0) error = errno;
    if (from >= 0) close(from);
    discardOutputFile();
    reportNotWritten(reason("rename", renameError) + "; " + reason("open", error));
    return CommitResult::NotWritten;
  }
  target = Target::CopyIn;
  const CommitResult result = copyIntoTarget(from, sizeOf(from));
  close(from);
  discardOutputFile();
  return result;
}

// The target, opened for writing where it is, receives a copy of a private
// temporary file once that is complete.
bool openPrivateTempFile() {
  const std::string folder = privateFolder();
  tempFd = openPrivateFile(folder);
  if (tempFd >= 0) {
    // A full $TMPDIR is no fault of the output's: the messages name where
    // the pages were being written.
    privateTempFolder = folder;
    runState.outputName = "the temporary file in " + folder;
    return true;
  }
  reportLoss(outputPath, 0, "cannot open a temporary file in " + folder + ": " + std::strerror(errno));
  return false;
}

// Beside the target: its folder's descriptor, the checks, the hidden file;
// in place when no file can be created in the folder.
bool openBesideTarget() {
  targetName = nameOf(targetPath);
  // No file name to put a temporary file beside: "" or "folder/".
  if (targetName.empty()) return cannotOpen(targetPath.empty() ? ENOENT : EISDIR);
  folderFd = open(folderOf(targetPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return cannotOpen(errno);
  struct stat existing {};
  const bool exists = fstatat(folderFd, targetName.c_str(), &existing, 0) == 0;
  // By any name or link: refused before anything is opened for writing.
  if (exists && isInput(existing)) {
    refuseInput();
    return false;
  }
  if (exists && S_ISDIR(existing.st_mode)) return cannotOpen(EISDIR);
  // The output's own permission decides whether it may be replaced, as it
  // did when the output was opened for writing.
  if (exists && faccessat(folderFd, targetName.c_str(), W_OK, AT_EACCESS) != 0) return cannotOpen(errno);
  if (createTempFile(exists ? &existing : nullptr) >= 0) return true;
  if (!exists || (errno != EACCES && errno != EPERM)) return cannotOpen(errno);
  targetFd = openat(folderFd, targetName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (targetFd < 0) return cannotOpen(errno);
  target = Target::CopyIn;
  return openPrivateTempFile();
}

// Bytes of the temporary file at `at`; false with errno set when they cannot
// all be read.
bool readAt(void* buffer, size_t size, uint64_t at) {
  for (;;) {
    const ssize_t got = pread(tempFd, buffer, size, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got == static_cast<ssize_t>(size)) return true;
    if (got >= 0) errno = EIO;
    return false;
  }
}

}  // namespace

bool numberPages(uint32_t total) {
  // libtiff writes a classic TIFF ("w", not "w8") in the machine's byte
  // order; both orders are read, as the file says.
  uint8_t header[8];
  if (!readAt(header, sizeof header, 0)) return false;
  const bool big = header[0] == 'M';
  auto get16 = [big](const uint8_t* p) {
    return static_cast<uint16_t>(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
  };
  auto get32 = [big](const uint8_t* p) {
    return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
               : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  };
  if ((header[0] != 'I' && header[0] != 'M') || header[1] != header[0] || get16(header + 2) != 42 ||
      total > UINT16_MAX) {
    errno = EIO;
    return false;
  }
  const uint8_t value[2] = {static_cast<uint8_t>(big ? total >> 8 : total & 0xff),
                            static_cast<uint8_t>(big ? total & 0xff : total >> 8)};
  uint32_t offset = get32(header + 4);
  uint32_t pages = 0;
  // The tool's own file: its chain has exactly `total` directories, each
  // with one PageNumber; anything else is a file not as it was written.
  for (; offset != 0 && pages < total; ++pages) {
    uint8_t countBytes[2];
    if (!readAt(countBytes, sizeof countBytes, offset)) return false;
    const uint16_t count = get16(countBytes);
    std::string entries(size_t{count} * 12 + 4, '\0');
    uint8_t* e = reinterpret_cast<uint8_t*>(&entries[0]);
    if (!readAt(e, entries.size(), uint64_t{offset} + 2)) return false;
    uint64_t at = 0;
    for (uint16_t i = 0; i < count && at == 0; ++i) {
      const uint8_t* entry = e + size_t{i} * 12;
      // Tag 297, two SHORTs: page, then total, in the entry's value field.
      if (get16(entry) == TIFFTAG_PAGENUMBER && get16(entry + 2) == TIFF_SHORT && get32(entry + 4) == 2) {
        at = uint64_t{offset} + 2 + size_t{i} * 12 + 8 + 2;
      }
    }
    if (at == 0) break;
    const ssize_t put = pwrite(tempFd, value, sizeof value, static_cast<off_t>(at));
    if (put != static_cast<ssize_t>(sizeof value)) {
      if (put >= 0) errno = EIO;
      return false;
    }
    offset = get32(e + size_t{count} * 12);
  }
  if (pages != total || offset != 0) {
    errno = EIO;
    return false;
  }
  return true;
}

bool prepareOutput(const char* path) {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  outputPath = path;
  target = Target::Replace;
  targetFd = -1;
  int named = outputPath == "-" ? 1 : -1;
  if (named < 0) {
    if (!followLinks(outputPath, &targetPath)) return cannotOpen(errno);
    named = descriptorNamed(targetPath);
  }
  if (named >= 0) {
    targetFd = dupCallerDescriptor(named);
  } else {
    struct stat st {};
    // A regular file, a new one or a folder: handled once the input is open.
    if (stat(targetPath.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return true;
    if (S_ISFIFO(st.st_mode)) {
      targetFd = openFifoForWriting(targetPath);
      if (targetFd < 0 && errno == ENXIO) {
        reportLoss(outputPath, 0, "a FIFO with no reader; refusing it rather than waiting (start its reader first)");
        return false;
      }
    } else {
      targetFd = open(targetPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
  }
  if (targetFd < 0) return cannotOpen(errno);
  target = Target::Stream;
  // A descriptor the caller opened for reading only (a folder is one too)
  // would fail only at the copy, after the whole conversion.
  const int flags = fcntl(targetFd, F_GETFL);
  const int unusable = flags < 0 ? errno : (flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0 ? EBADF : 0;
  if (unusable != 0) {
    close(targetFd);
    targetFd = -1;
    return cannotOpen(unusable);
  }
  if (isatty(targetFd)) {
    reportLoss(outputPath, 0, "is a terminal; a TIFF file is no text, refusing to write it there");
    close(targetFd);
    targetFd = -1;
    return false;
  }
  return true;
}

TIFF* openOutput(const struct stat& input) {
  inputKnown = true;
  inputDevice = input.st_dev;
  inputInode = input.st_ino;
  inputStatus = input;
  if (target == Target::Stream) {
    struct stat st {};
    if (fstat(targetFd, &st) == 0 && sameFile(st, inputStatus)) {
      refuseInput();
      return nullptr;
    }
    if (!openPrivateTempFile()) return nullptr;
  } else if (!openBesideTarget()) {
    return nullptr;
  }
  TIFF* tif = TIFFClientOpen(outputPath.c_str(), "w", nullptr, readOutput, writeOutput, seekOutput, closeOutput,
                             sizeOutput, mapOutput, unmapOutput);
  if (tif == nullptr) {
    discardOutputFile();
    reportLoss(outputPath, 0, "cannot open the output file");
  }
  return tif;
}

CommitResult commitOutputFile() {
  if (target != Target::Replace) {
    // Still the caller's own file? A descriptor cannot have become the input.
    const CommitResult result = copyIntoTarget(tempFd, sizeOf(tempFd));
    close(tempFd);
    tempFd = -1;
    return result;
  }
  if (tempState != kOpen && tempState != kUnnamed) return CommitResult::NotWritten;
  const char* step = "";
  if (!closeTempFile(&step)) {
    const int error = errno;
    discardOutputFile();
    reportNotWritten(reason(step, error));
    return CommitResult::NotWritten;
  }
  if (pathIsInput()) {
    discardOutputFile();
    refuseInput();
    return CommitResult::IsInput;
  }
  if (!renameTempFile()) {
    const int error = errno;
    if (error == EBUSY || error == EPERM) return copyInsteadOfRename(error);
    discardOutputFile();
    reportNotWritten(reason("rename", error));
    return CommitResult::NotWritten;
  }
  int error = 0;
  if (!syncFolder(&error)) {
    reportLoss(outputPath, 0,
               std::string("written, but its folder could not be synced (") + std::strerror(error) +
                   "); the new file may not survive a crash");
    return CommitResult::Unsynced;
  }
  return CommitResult::Written;
}

void discardOutputFile() {
  const sigset_t previous = blockCleanupSignals();
  if (tempFd >= 0 && (tempState == kOpen || tempState == kUnnamed || target != Target::Replace)) close(tempFd);
  tempFd = -1;
  removeTempFileNow();
  restoreSignals(previous);
  // Nothing was written to the target.
  if (targetFd >= 0) close(targetFd);
  targetFd = -1;
}

void reportOutputNotWritten() {
  if (runState.outputErrno != 0) {
    reportNotWritten((privateTempFolder.empty() ? "" : "the temporary file in " + privateTempFolder + ": ") +
                     std::strerror(runState.outputErrno));
  } else {
    reportLoss(outputPath, 0, "not written; left as it was");
  }
}
