// Runs the built finefax binary as a user would, capturing what it prints.
#ifndef FINEFAX_RUN_TOOL_H
#define FINEFAX_RUN_TOOL_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
  bool stalled = false;  // with stallOnStderr: the tool stopped and `during` ran
};

struct RunLimits {
  long fileSizeLimit = -1;  // bytes for RLIMIT_FSIZE (SIGXFSZ left at its default); -1: none
  // Bytes for RLIMIT_AS, so that allocations fail as on a machine short of
  // memory; -1: none. Useless under AddressSanitizer, which reserves far
  // more address space than any such limit.
  long addressSpaceLimit = -1;
  unsigned timeoutSeconds = 0;  // SIGALRM after this long (a hang); 0: none
  int umask = -1;               // the tool's umask; -1: this process's
  long user = -1;               // when root, run as this user and group id; -1: as is
  // Ignored from the start, as a shell ignores SIGINT for a background job
  // and nohup ignores SIGHUP.
  std::vector<int> ignoredSignals;
  // Runs here while the tool runs, given its process id: to signal it, or to
  // change its files under it. The tool's end is awaited once it returns.
  std::function<void(int pid)> during;
  // Standard error becomes a pipe of one memory page that is read only after
  // `during` returns, and `during` is called once the tool sleeps in a write
  // to it. A tool that reports every page (-v) of an input of many pages so
  // stops mid-run, at a moment that does not depend on timing. When the tool
  // ends first, `during` is not called.
  bool stallOnStderr = false;
  // Standard input, output and error closed, as a careless caller may leave
  // them; nothing is captured.
  bool closeStandardStreams = false;
  // The tool's descriptors closed just before it starts (after
  // `descriptors` are handed on): a caller that closed standard output.
  std::vector<int> closed;
  // Descriptors of this process the tool gets under other numbers: {here,
  // in the tool}. 0 replaces standard input, 1 the captured standard output.
  std::vector<std::pair<int, int>> descriptors;
  // open(2) and openat(2) refuse O_TMPFILE in the tool (EOPNOTSUPP), as a
  // file system without unnamed files (vfat, NFS) does: its temporary files
  // then have names from the start.
  bool noUnnamedFiles = false;
  // Set in the tool's environment, each "NAME=value".
  std::vector<std::string> environment;
};

// Exit statuses of a sanitizer build's reports, set for the binary unless
// the environment already chooses: they must not pass for the tool's own.
constexpr int kAsanStatus = 86;
constexpr int kUbsanStatus = 87;

// From here on, in this process and what it runs, open(2) and openat(2)
// fail with EOPNOTSUPP when asked for an unnamed file (O_TMPFILE), as on a
// file system that has none; every other call goes through. For a child
// process: it cannot be undone. Returns false where it cannot be set.
bool refuseUnnamedFiles();

// Runs the binary with `args` (argv[1] on) in `cwd`.
RunResult runTool(const std::vector<std::string>& args, const std::string& cwd,
                  const RunLimits& limits = {});

// Everything `fd` yields until its end (or an error).
std::string drain(int fd);

#endif  // FINEFAX_RUN_TOOL_H
