// Runs the built finefax binary as a user would, capturing what it prints.
#ifndef FINEFAX_RUN_TOOL_H
#define FINEFAX_RUN_TOOL_H

#include <string>
#include <vector>

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunLimits {
  long fileSizeLimit = -1;  // bytes for RLIMIT_FSIZE, with SIGXFSZ ignored; -1: none
  unsigned timeoutSeconds = 0;  // SIGALRM after this long (a hang); 0: none
};

// Exit statuses of a sanitizer build's reports, set for the binary unless
// the environment already chooses: they must not pass for the tool's own.
constexpr int kAsanStatus = 86;
constexpr int kUbsanStatus = 87;

// Runs the binary with `args` (argv[1] on) in `cwd`.
RunResult runTool(const std::vector<std::string>& args, const std::string& cwd,
                  const RunLimits& limits = {});

#endif  // FINEFAX_RUN_TOOL_H
