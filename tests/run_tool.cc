/*
 * Runs the finefax binary in a forked child and gathers its exit status and output for tests. The
 * child applies the requested limits to itself before execv, so they bind the tool and leave the
 * test process untouched. Output goes to files in a temporary directory, read once the tool has
 * ended; with stallOnStderr, standard error is a small pipe instead, left undrained until the tool
 * blocks on it. The parent then runs the caller's hook, drains the pipe and reaps the child, in
 * that order.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "tiff_fixture.h"

namespace {

// True once the tool sleeps in write(2) on its standard error, which only a
// full pipe makes it do; false when it ends first (left unreaped).
bool waitForStall(pid_t pid, int pipeEnd) {
  const std::string syscallFile = "/proc/" + std::to_string(pid) + "/syscall";
  // The kernel shows the call a sleeping process is in: number, then arguments.
  const std::string writingToStderr = std::to_string(SYS_write) + " 0x2 ";
  const int capacity = fcntl(pipeEnd, F_GETPIPE_SZ);
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the exit status for runTool's waitpid. With WNOHANG the call also returns 0
    // while the child still runs, and si_pid, then 0, tells the two apart.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      return false;
    }
    int queued = 0;
    // Nearly full is enough, since a short write sleeps when it does not fit whole: with 4096
    // bytes of capacity, more than 3584 must be queued.
    if (ioctl(pipeEnd, FIONREAD, &queued) == 0 && queued > capacity - 512 &&
        readFile(syscallFile).rfind(writingToStderr, 0) == 0) {
      return true;
    }
    usleep(500);
  }
}

}  // namespace

bool refuseUnnamedFiles() {
#if defined(__x86_64__)
  constexpr uint32_t kFlagBit = O_TMPFILE & ~O_DIRECTORY;  // O_DIRECTORY alone is no unnamed file
  constexpr uint32_t kArg1 = offsetof(seccomp_data, args) + 1 * sizeof(uint64_t);  // low half, little-endian
  constexpr uint32_t kArg2 = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t);
  // Jump counts are relative to the next instruction, so adding or removing one means recounting.
  // For open, 3 skips the allow, the args[2] load and the unconditional jump, landing on the
  // args[1] load. Call numbers differ between architectures, hence the check of arch first.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 2, 0),  // flags in args[2]
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 3, 0),    // flags in args[1]
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArg2),
      BPF_STMT(BPF_JMP | BPF_JA, 1),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArg1),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kFlagBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Without no_new_privs, the kernel refuses a filter from an unprivileged process. Both settings
  // survive execv.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  return false;
#endif
}

RunResult runTool(const std::vector<std::string>& args, const std::string& cwd,
                  const RunLimits& limits) {
  TempDir capture;
  const std::string outPath = capture.path("stdout");
  const std::string errPath = capture.path("stderr");
  std::vector<std::string> argv{FINEFAX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  RunResult result;
  int errPipe[2] = {-1, -1};
  if (limits.stallOnStderr) {
    // Close-on-exec keeps the tool from holding the pipe's original ends; the copy dup2 makes at 2
    // lacks the flag and stays open.
    if (pipe2(errPipe, O_CLOEXEC) != 0) return result;
    fcntl(errPipe[1], F_SETPIPE_SZ, 4096);  // the kernel's smallest
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = limits.stallOnStderr ? errPipe[1] : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(120);
    // Moved out of the way first, so that no number handed on is overwritten
    // before it is taken.
    std::vector<std::pair<int, int>> handed;
    for (const auto& [from, to] : limits.descriptors) handed.emplace_back(fcntl(from, F_DUPFD_CLOEXEC, 100), to);
    for (const auto& [from, to] : handed) {
      if (from < 0 || dup2(from, to) < 0) _exit(123);
    }
    // Set before the sanitizer defaults below, which do not overwrite, so a caller's own options
    // win.
    for (const std::string& setting : limits.environment) putenv(const_cast<char*>(setting.c_str()));
    if (limits.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(limits.fileSizeLimit),
                         static_cast<rlim_t>(limits.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (limits.addressSpaceLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(limits.addressSpaceLimit),
                         static_cast<rlim_t>(limits.addressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (limits.umask >= 0) umask(static_cast<mode_t>(limits.umask));
    for (int signo : limits.ignoredSignals) signal(signo, SIG_IGN);
    if (limits.user >= 0 && geteuid() == 0) {
      const auto id = static_cast<uid_t>(limits.user);
      // Groups go first: after setuid the child lacks the privilege to change them.
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(122);
    }
    if (limits.noUnnamedFiles && !refuseUnnamedFiles()) _exit(124);
    if (limits.timeoutSeconds > 0) alarm(limits.timeoutSeconds);
    // A huge allocation the tool asks for must fail as malloc does, not end
    // an instrumented build.
    setenv("ASAN_OPTIONS", "exitcode=86:allocator_may_return_null=1", 0);
    setenv("UBSAN_OPTIONS", "exitcode=87:halt_on_error=1:print_stacktrace=1", 0);
    if (limits.closeStandardStreams) {
      close(0);
      close(1);
      close(2);
    }
    for (int fd : limits.closed) close(fd);
    execv(cargv[0], cargv.data());
    // Statuses 120 to 124 mean the child failed in setup or in execv, before the tool ran.
    _exit(121);
  }
  // While this copy of the write end is open, drain would never see the end of the pipe.
  if (limits.stallOnStderr) close(errPipe[1]);
  if (pid > 0 && limits.during) {
    if (!limits.stallOnStderr) {
      limits.during(pid);
    } else if (waitForStall(pid, errPipe[0])) {
      result.stalled = true;
      limits.during(pid);
    }
  }
  if (limits.stallOnStderr) {
    // Must precede waitpid: a tool asleep on the full pipe cannot exit until it is read.
    result.err = drain(errPipe[0]);
    close(errPipe[0]);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    // A timeout, for example, shows as 128 + 14 (SIGALRM) = 142.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = readFile(outPath);
  if (!limits.stallOnStderr) result.err = readFile(errPath);
  return result;
}

std::string drain(int fd) {
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  return all;
}
