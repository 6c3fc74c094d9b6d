// The temporary file's registry and the handlers that remove it.
//
// Where the file system allows (ext4, XFS, Btrfs, tmpfs and most local
// ones), the file is made unnamed (O_TMPFILE) and given its hidden name only
// when it is closed, just before the rename: until then no ending of the
// run, SIGKILL and a crash included, leaves anything behind. Elsewhere it
// has its hidden name from the start, and every catchable signal that would
// end the run removes it. Everything is done through a descriptor of the
// folder, so a folder moved during the run takes the file, the rename and
// the removal with it, and the hidden name never has to fit in PATH_MAX
// beside a long path.
//
// The signal handler and the atexit handler remove the file in the Open and
// Closed states. The handler calls only async-signal-safe functions
// (getpid, unlinkat, sigaction, raise), reads only the plain fields of the
// registry, removes a file only when this process created it (a forked
// child must not remove its parent's), then hands the signal on to the
// action it had before (the default, or a sanitizer's), so the caller sees
// the usual end by that signal: the same status, and a core dump where the
// signal makes one. A crash runs the handler on an alternate stack, since a
// stack overflow leaves none to run on.
#include "files/cleanup_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "files/private_file.h"

namespace {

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

struct Registry {
  // Read by the signal handler: set only with the cleanup signals blocked.
  volatile sig_atomic_t state = static_cast<sig_atomic_t>(TempState::Inactive);
  pid_t owner = 0;            // the process that created the file
  int folderFd = -1;          // the folder the file is in (O_PATH), the caller's
  char name[NAME_MAX + 1]{};  // the hidden name in it, Open and Closed
  // Unnamed and Open: the file's descriptor, closed by the atexit handler.
  int fd = -1;
  std::string stem;  // the hidden name's first part

  bool handlersInstalled = false;
  // What each signal did before the handler was installed: the default, or
  // a sanitizer's report. The handler hands the signal on to it.
  struct sigaction previousActions[NSIG]{};
  // Room for the handler when the signal is a stack overflow (SIGSEGV with
  // the stack used up): it then runs here. Only used when no alternate stack
  // is set already (a sanitizer sets its own).
  alignas(16) char alternateStack[64 * 1024]{};
};

Registry registry;

TempState stateNow() { return static_cast<TempState>(registry.state); }

void setState(TempState state) { registry.state = static_cast<sig_atomic_t>(state); }

bool named() { return stateNow() == TempState::Open || stateNow() == TempState::Closed; }

bool descriptorOpen() { return stateNow() == TempState::Open || stateNow() == TempState::Unnamed; }

void removeNow() {
  if (named() && registry.owner == getpid()) unlinkat(registry.folderFd, registry.name, 0);
  setState(TempState::Inactive);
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
  removeNow();
  sigaction(signo, &registry.previousActions[signo], nullptr);
  // Blocked until this handler returns, then delivered to the previous
  // action: the process ends by the signal it was sent, as it would have.
  if (!raisedByFault(signo, info)) raise(signo);
  errno = savedErrno;
}

void removeAtExit() {
  if (descriptorOpen() && registry.fd >= 0) close(registry.fd);
  removeNow();
}

sigset_t cleanupSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kCleanupSignals) sigaddset(&set, signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) sigaddset(&set, signo);
  return set;
}

void installHandler(int signo) {
  struct sigaction current {};
  // A signal ignored from the start stays ignored: a shell does that to
  // SIGINT for a background job, nohup to SIGHUP, and the caller then
  // wants the run to go on.
  if (sigaction(signo, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  registry.previousActions[signo] = current;
  struct sigaction action {};
  action.sa_sigaction = removeOnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  action.sa_mask = cleanupSignals();
  sigaction(signo, &action, nullptr);
}

void installHandlers() {
  if (registry.handlersInstalled) return;
  registry.handlersInstalled = true;
  stack_t current {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own {};
    own.ss_sp = registry.alternateStack;
    own.ss_size = sizeof registry.alternateStack;
    sigaltstack(&own, nullptr);
  }
  for (int signo : kCleanupSignals) installHandler(signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) installHandler(signo);
  std::atexit(removeAtExit);
}

// The name by which /proc reaches the file `fd` has open.
std::string procName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the file `fd` its hidden name in the folder, so that a rename stays
// within one file system and a reader of the folder skips it: a new file
// (`create`, with `mode`) or the unnamed file `fd` linked there. Sets the
// state to Open. Returns the descriptor, or -1 with errno set and nothing
// named.
int nameTempFile(int fd, bool create, mode_t mode) {
  // An unnamed file is linked through its /proc name: linkat's AT_EMPTY_PATH
  // would need a capability the caller rarely has.
  const std::string linkFrom = procName(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = registry.stem + randomSuffix();
    const CleanupSignalsBlocked blocked;
    const int named = create ? openat(registry.folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode)
                      : linkat(AT_FDCWD, linkFrom.c_str(), registry.folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                          ? fd
                          : -1;
    const int error = errno;
    if (named >= 0) {
      std::memcpy(registry.name, name.c_str(), name.size() + 1);
      registry.owner = getpid();
      registry.fd = named;
      setState(TempState::Open);
    }
    if (named >= 0 || error != EEXIST) {
      errno = error;
      return named;
    }
  }
  return -1;  // EEXIST a hundred times
}

}  // namespace

const char* stepName(FileStep step) {
  switch (step) {
    case FileStep::Open:
      return "open";
    case FileStep::Write:
      return "write";
    case FileStep::Truncate:
      return "truncate";
    case FileStep::Fsync:
      return "fsync";
    case FileStep::Link:
      return "link";
    case FileStep::Close:
      return "close";
    case FileStep::Rename:
      return "rename";
  }
  return "";
}

CleanupSignalsBlocked::CleanupSignalsBlocked() {
  const sigset_t set = cleanupSignals();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

// errno is kept: a caller's failure is still to be read after the scope.
CleanupSignalsBlocked::~CleanupSignalsBlocked() {
  const int error = errno;
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
  errno = error;
}

int createTempFile(int folderFd, const std::string& stem, mode_t mode) {
  installHandlers();
  registry.stem = stem;
  int fd = openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  // Only a file system (or kernel) without unnamed files is worked around;
  // any other failure is the folder's and would recur.
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  if (fd >= 0 && access(procName(fd).c_str(), F_OK) != 0) {
    close(fd);
    fd = -1;
  }
  {
    const CleanupSignalsBlocked blocked;
    registry.folderFd = folderFd;
    if (fd >= 0) {
      registry.owner = getpid();
      registry.fd = fd;
      setState(TempState::Unnamed);
    }
  }
  return fd >= 0 ? fd : nameTempFile(-1, true, mode);
}

Refusal closeTempFile() {
  const auto failed = [](FileStep step) {
    return Refusal(Refusal::Kind::System, std::string(stepName(step)) + ": " + std::strerror(errno));
  };
  if (fsync(registry.fd) != 0) return failed(FileStep::Fsync);
  if (stateNow() == TempState::Unnamed && nameTempFile(registry.fd, false, 0) < 0) return failed(FileStep::Link);
  const CleanupSignalsBlocked blocked;
  const bool ok = close(registry.fd) == 0;
  const int error = errno;
  registry.fd = -1;
  setState(TempState::Closed);
  errno = error;
  return ok ? Refusal() : failed(FileStep::Close);
}

bool renameTempFile(const char* target) {
  const CleanupSignalsBlocked blocked;
  const bool ok = renameat(registry.folderFd, registry.name, registry.folderFd, target) == 0;
  const int error = errno;
  if (ok) setState(TempState::Inactive);
  errno = error;
  return ok;
}

void removeTempFile() {
  const CleanupSignalsBlocked blocked;
  if (registry.fd >= 0 && descriptorOpen()) close(registry.fd);
  registry.fd = -1;
  removeNow();
}

TempState tempFileState() { return stateNow(); }

int tempFileDescriptor() { return descriptorOpen() ? registry.fd : -1; }

const char* tempFileName() { return registry.name; }
