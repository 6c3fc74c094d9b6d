// The output target: what the output operand names, and how the complete
// temporary file becomes it (Replace, CopyIn, Stream).
//
// Beside the target, the output path changes once, by renameat(2), to a file
// that has been written, synced and closed; a run that fails, or is ended by
// a signal, leaves the path as it was. The temporary file there is the
// cleanup registry's (files/cleanup_registry.h), which removes it whatever
// ends the run; everything is done through a descriptor of the target's
// folder, taken once, so a folder moved during the run takes the temporary
// file, the rename and the removal with it. Elsewhere the pages are written
// to a private temporary file (files/private_file.h), which no ending of
// the run leaves behind, and copied into the target once complete.
#include "files/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "finefax.h"
#include "files/cleanup_registry.h"
#include "files/private_file.h"
#include "files/tiff_client_io.h"

namespace {

// Where the complete file goes.
enum class Target {
  Replace,  // renamed over the path's file, beside it
  CopyIn,   // copied over the path's file from its start, then cut to size
  Stream,   // written to a descriptor from its current offset
};

struct Output {
  std::string path;        // the operand, for messages and the last check
  std::string targetPath;  // the file it names after links
  Target target = Target::Replace;
  int targetFd = -1;       // CopyIn and Stream: what receives the bytes
  int folderFd = -1;       // Replace: the target's folder (O_PATH)
  std::string targetName;  // Replace: its name in folderFd
  // The file libtiff writes: the registry's beside the target, or private.
  int tempFd = -1;
  std::string privateTempFolder;  // where a private temporary file was made, if one was
  struct stat input {};           // what the input operand names, from openOutput on
};

Output output;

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

// One rule wherever the output is compared with the input, main's check of
// the operands included: a file, FIFO or pipe by its inode, a block device by
// its device number whatever node names it; a character device or a socket
// is two streams, never the input.
bool isInput(const struct stat& st) { return sameFile(st, output.input); }

std::string reason(FileStep step, int error) { return std::string(stepName(step)) + ": " + std::strerror(error); }

void reportNotWritten(const std::string& why) {
  reportLoss(output.path, 0, "not written (" + why + "); left as it was");
}

void refuseInput() { reportLoss(output.path, 0, "is the input file; refusing to overwrite it"); }

bool cannotOpen(int error) {
  reportLoss(output.path, 0, std::string("cannot open the output file: ") + std::strerror(error));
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

// targetFd, just opened or taken, as the Stream target: kept when it can
// receive the file's bytes, else closed and refused (reported).
bool keepStreamTarget() {
  output.target = Target::Stream;
  // A descriptor the caller opened for reading only (a folder is one too)
  // would fail only at the copy, after the whole conversion.
  const int flags = fcntl(output.targetFd, F_GETFL);
  const int unusable = flags < 0 ? errno : (flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0 ? EBADF : 0;
  if (unusable != 0) {
    close(output.targetFd);
    output.targetFd = -1;
    return cannotOpen(unusable);
  }
  if (isatty(output.targetFd)) {
    reportLoss(output.path, 0, "is a terminal; a TIFF file is no text, refusing to write it there");
    close(output.targetFd);
    output.targetFd = -1;
    return false;
  }
  return true;
}

// The hidden file beside the target, with the mode, owner and group of the
// file it replaces (`replaced`), or 0666 as open(2) applies the umask (and
// the folder's default ACL) to a new file. Returns the descriptor, or -1
// with errno set and nothing left.
int createBesideTarget(const struct stat* replaced) {
  // NAME_MAX is 255: room for the dot and ".finefax-XXXXXX".
  const std::string stem = "." + output.targetName.substr(0, 200) + ".finefax-";
  const int fd = createTempFile(output.folderFd, stem, replaced != nullptr ? 0600 : 0666);
  if (fd < 0) return -1;
  output.tempFd = fd;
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

// Makes the rename itself durable. folderFd is O_PATH, which cannot be
// synced: the folder is opened through it. A file system that cannot sync a
// folder says EINVAL: there is nothing more to do there. Returns the
// system's reason when the sync fails.
Refusal syncFolder() {
  const int fd = openat(output.folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = fd >= 0 && (fsync(fd) == 0 || errno == EINVAL);
  const int error = errno;
  if (fd >= 0) close(fd);
  return ok ? Refusal() : Refusal(Refusal::Kind::System, std::strerror(error));
}

// The path that is about to be replaced may have become the input since the
// run began (a name swapped under it); the temporary file itself never can,
// being new.
bool pathIsInput() {
  struct stat st {};
  return (stat(output.path.c_str(), &st) == 0 && isInput(st)) ||
         (fstatat(output.folderFd, output.targetName.c_str(), &st, 0) == 0 && isInput(st));
}

// Writes the `size` bytes of `from` into targetFd: over its old contents from
// the start, cut to size and synced (CopyIn), or from its current offset
// (Stream). Closes targetFd. A failure is reported: the target has changed.
CommitResult copyIntoTarget(int from, uint64_t size) {
  const bool inPlace = output.target == Target::CopyIn;
  uint64_t copied = 0;
  FileStep step = FileStep::Write;
  bool ok = (!inPlace || lseek(output.targetFd, 0, SEEK_SET) == 0) && copyBytes(from, output.targetFd, size, &copied);
  if (ok && inPlace) {
    step = FileStep::Truncate;
    ok = ftruncate(output.targetFd, static_cast<off_t>(size)) == 0;
    if (ok) step = FileStep::Fsync;
    ok = ok && (fsync(output.targetFd) == 0 || errno == EINVAL);
  }
  int error = errno;
  if (close(output.targetFd) != 0 && ok) {
    ok = false;
    step = FileStep::Close;
    error = errno;
  }
  output.targetFd = -1;
  if (ok) return CommitResult::Written;
  // Not a byte went out (a reader gone, a full device): the target is as it
  // was, and a pipe got nothing.
  if (copied == 0 && step == FileStep::Write) {
    reportNotWritten(reason(step, error));
    return CommitResult::NotWritten;
  }
  reportLoss(output.path, 0,
             "not completely written (" + reason(step, error) + "): " + std::to_string(copied) + " of " +
                 std::to_string(size) + " bytes" + (inPlace ? " written in place; it is damaged" : " went out"));
  return CommitResult::Incomplete;
}

// The rename is refused for the target itself (EBUSY: a bind-mounted file;
// EPERM: another user's file in a sticky folder): the complete hidden file
// is copied into it instead, and removed.
CommitResult copyInsteadOfRename(int renameError) {
  const int from = openat(output.folderFd, tempFileName(), O_RDONLY | O_CLOEXEC);
  int error = errno;
  output.targetFd =
      from < 0 ? -1 : openat(output.folderFd, output.targetName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (output.targetFd < 0) {
    if (from >= 0) error = errno;
    if (from >= 0) close(from);
    discardOutputFile();
    reportNotWritten(reason(FileStep::Rename, renameError) + "; " + reason(FileStep::Open, error));
    return CommitResult::NotWritten;
  }
  output.target = Target::CopyIn;
  const CommitResult result = copyIntoTarget(from, fileSizeOf(from));
  close(from);
  discardOutputFile();
  return result;
}

// CopyIn and Stream: the private temporary file copied into the target.
// Still the caller's own file? A descriptor cannot have become the input.
CommitResult copyOut() {
  const CommitResult result = copyIntoTarget(output.tempFd, fileSizeOf(output.tempFd));
  close(output.tempFd);
  output.tempFd = -1;
  return result;
}

// The closed hidden file's name made the target's, and the folder synced so
// that the rename survives a crash.
CommitResult renameOverTarget() {
  if (!renameTempFile(output.targetName.c_str())) {
    const int error = errno;
    if (error == EBUSY || error == EPERM) return copyInsteadOfRename(error);
    discardOutputFile();
    reportNotWritten(reason(FileStep::Rename, error));
    return CommitResult::NotWritten;
  }
  const Refusal synced = syncFolder();
  if (synced.refused()) {
    reportLoss(output.path, 0,
               "written, but its folder could not be synced (" + synced.text() +
                   "); the new file may not survive a crash");
    return CommitResult::Unsynced;
  }
  return CommitResult::Written;
}

// Replace: the hidden file synced and closed, the path checked once more,
// then renamed over the target.
CommitResult replaceTarget() {
  const TempState state = tempFileState();
  if (state != TempState::Open && state != TempState::Unnamed) return CommitResult::NotWritten;
  // The registry closes the descriptor, whether or not the close succeeds.
  output.tempFd = -1;
  const Refusal closed = closeTempFile();
  if (closed.refused()) {
    discardOutputFile();
    reportNotWritten(closed.text());
    return CommitResult::NotWritten;
  }
  if (pathIsInput()) {
    discardOutputFile();
    refuseInput();
    return CommitResult::IsInput;
  }
  return renameOverTarget();
}

// The target, opened for writing where it is, receives a copy of a private
// temporary file once that is complete.
bool openPrivateTempFile() {
  const std::string folder = privateFolder();
  output.tempFd = openPrivateFile(folder);
  if (output.tempFd >= 0) {
    // A full $TMPDIR is no fault of the output's: the messages name where
    // the pages were being written.
    output.privateTempFolder = folder;
    runState.outputName = "the temporary file in " + folder;
    return true;
  }
  reportLoss(output.path, 0, "cannot open a temporary file in " + folder + ": " + std::strerror(errno));
  return false;
}

// Beside the target: its folder's descriptor, the checks, the hidden file;
// in place when no file can be created in the folder.
bool openBesideTarget() {
  output.targetName = nameOf(output.targetPath);
  // No file name to put a temporary file beside: "" or "folder/".
  if (output.targetName.empty()) return cannotOpen(output.targetPath.empty() ? ENOENT : EISDIR);
  output.folderFd = open(folderOf(output.targetPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (output.folderFd < 0) return cannotOpen(errno);
  struct stat existing {};
  const bool exists = fstatat(output.folderFd, output.targetName.c_str(), &existing, 0) == 0;
  // By any name or link: refused before anything is opened for writing.
  if (exists && isInput(existing)) {
    refuseInput();
    return false;
  }
  if (exists && S_ISDIR(existing.st_mode)) return cannotOpen(EISDIR);
  // The output's own permission decides whether it may be replaced, as it
  // did when the output was opened for writing.
  if (exists && faccessat(output.folderFd, output.targetName.c_str(), W_OK, AT_EACCESS) != 0) return cannotOpen(errno);
  if (createBesideTarget(exists ? &existing : nullptr) >= 0) return true;
  if (!exists || (errno != EACCES && errno != EPERM)) return cannotOpen(errno);
  output.targetFd = openat(output.folderFd, output.targetName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (output.targetFd < 0) return cannotOpen(errno);
  output.target = Target::CopyIn;
  return openPrivateTempFile();
}

}  // namespace

Refusal numberPages(uint32_t total) { return numberTiffPages(output.tempFd, total); }

bool prepareOutput(const char* path) {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  output.path = path;
  output.target = Target::Replace;
  output.targetFd = -1;
  int named = output.path == "-" ? 1 : -1;
  if (named < 0) {
    if (!followLinks(output.path, &output.targetPath)) return cannotOpen(errno);
    named = descriptorNamed(output.targetPath);
  }
  if (named >= 0) {
    output.targetFd = dupCallerDescriptor(named);
  } else {
    struct stat st {};
    // A regular file, a new one or a folder: handled once the input is open.
    if (stat(output.targetPath.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return true;
    if (S_ISFIFO(st.st_mode)) {
      output.targetFd = openFifoForWriting(output.targetPath);
      if (output.targetFd < 0 && errno == ENXIO) {
        reportLoss(output.path, 0, "a FIFO with no reader; refusing it rather than waiting (start its reader first)");
        return false;
      }
    } else {
      output.targetFd = open(output.targetPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
  }
  if (output.targetFd < 0) return cannotOpen(errno);
  return keepStreamTarget();
}

TIFF* openOutput(const struct stat& input) {
  output.input = input;
  if (output.target == Target::Stream) {
    struct stat st {};
    if (fstat(output.targetFd, &st) == 0 && isInput(st)) {
      refuseInput();
      return nullptr;
    }
    if (!openPrivateTempFile()) return nullptr;
  } else if (!openBesideTarget()) {
    return nullptr;
  }
  TIFF* tif = openTiffWriting(output.path.c_str(), output.tempFd);
  if (tif == nullptr) {
    discardOutputFile();
    reportLoss(output.path, 0, "cannot open the output file");
  }
  return tif;
}

CommitResult commitOutputFile() {
  return output.target == Target::Replace ? replaceTarget() : copyOut();
}

void discardOutputFile() {
  // A private temporary file is closed here; the one beside the target is
  // the registry's to close and remove.
  if (output.target != Target::Replace && output.tempFd >= 0) close(output.tempFd);
  output.tempFd = -1;
  removeTempFile();
  // Nothing was written to the target.
  if (output.targetFd >= 0) close(output.targetFd);
  output.targetFd = -1;
}

void reportOutputNotWritten() {
  if (runState.outputErrno != 0) {
    const std::string where =
        output.privateTempFolder.empty() ? "" : "the temporary file in " + output.privateTempFolder + ": ";
    reportNotWritten(where + std::strerror(runState.outputErrno));
  } else {
    reportLoss(output.path, 0, "not written; left as it was");
  }
}
