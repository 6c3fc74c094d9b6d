// finefax [ -c ] input output
//
// The process entry: parses the command line, opens the input and then the
// output, converts the pages and turns what happened into the exit status.
// The input is never written: an output that is the input is refused before
// anything is opened for writing.
#include "finefax.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kUsage[] = {"usage: finefax  [ -c ] input output", nullptr};

void printUsage() {
  for (const char* const* line = kUsage; *line != nullptr; ++line) std::fprintf(stderr, "%s\n", *line);
}

// Only called before anything is opened: exit() skips destructors.
[[noreturn]] void usage() {
  printUsage();
  std::exit(kExitUsage);
}

// True when `outputName` exists and is the open input file, under any name:
// the same path, another path, a symbolic or a hard link.
bool isInputFile(TIFF* input, const char* outputName) {
  struct stat in {};
  struct stat out {};
  if (fstat(TIFFFileno(input), &in) != 0 || stat(outputName, &out) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// Removes an output that received no page: a TIFF without pages is not a
// valid file. Only a regular file is removed, never a device or a link.
void discardOutput(const char* outputName) {
  struct stat st {};
  if (lstat(outputName, &st) == 0 && S_ISREG(st.st_mode) && unlink(outputName) == 0) {
    reportLoss(runState.inputName, 0, "no page converted; " + runState.outputName + " removed");
  } else {
    reportLoss(runState.inputName, 0, "no page converted");
  }
}

}  // namespace

int main(int argc, char** argv) {
  initRunState();
  int option;
  while ((option = getopt(argc, argv, "c")) != -1) {
    if (option != 'c') usage();
    runState.compressMode = true;
  }
  if (optind >= argc) usage();
  const char* inputName = argv[optind];
  const char* outputName = optind + 1 < argc ? argv[optind + 1] : nullptr;
  runState.inputName = inputName;

  TiffHandle input(TIFFOpen(inputName, "r"));
  if (!input) usage();
  if (outputName == nullptr) {
    printUsage();
    return kExitOutputFailed;
  }
  runState.outputName = outputName;
  if (isInputFile(input.get(), outputName)) {
    reportLoss(outputName, 0, "is the input file; refusing to overwrite it");
    return kExitOutputFailed;
  }
  TiffHandle output(TIFFOpen(outputName, "w"));
  if (!output) {
    reportLoss(outputName, 0, "cannot open the output file");
    return kExitOutputFailed;
  }

  copyPages(output.get(), input.get(), kFirstPage, kLastPage);
  finishOutput(output.get());
  output.reset();  // closing completes the last page
  input.reset();

  if (runState.pageCount == 0) {
    discardOutput(outputName);
    return kExitLoss;
  }
  return runState.lossSeen ? kExitLoss : kExitConverted;
}
