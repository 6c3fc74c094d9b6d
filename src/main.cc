// finefax [ -acfprtv ] [ -P a4|letter|legal|any ] [ --coding mh|mr|mmr ] input output
// finefax --check [ -acfprtv ] [ -P a4|letter|legal|any ] input
// finefax -h | --help | -V | --version
//
// The process entry: parses the command line, opens the input and then the
// output, converts the pages and turns what happened into the exit status.
// The input is never written: an output that is the input is refused before
// anything is opened for writing. The output changes only once the new file
// is complete (output_file.cc); "-" and the other names of standard streams,
// pipes and devices are met through private temporary files (input_file.cc,
// output_file.cc).
#include "finefax.h"

#include <fcntl.h>
#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "files/input_file.h"
#include "files/null_output.h"
#include "files/output_file.h"
#include "files/private_file.h"
#include "sources/page_source.h"

namespace {

// The usage line is kept as it always was: scripts may match it. The second
// points to --help, which lists every option.
const char* const kUsage[] = {"usage: finefax  [ -c ] input output", "Try 'finefax --help' for every option.",
                              nullptr};

const char kHelp[] =
    "Converts a multi-page TIFF, PDF, JPEG or PNG file (told by its first\n"
    "bytes, not its name) into a TIFF file in which every page is a CCITT\n"
    "Group 3 fax page at 204 dpi across. Each bilevel page is classed by its\n"
    "vertical resolution (within 3%): normal (98 lines per inch), fine (196) or\n"
    "superfine (392, at a fax width). Normal pages are doubled to fine, superfine\n"
    "pages halved to fine (rows OR-merged), fine pages copied; other pages are\n"
    "copied row for row, and named on standard error, as are pages not 1728, 2048\n"
    "or 2432 pixels wide. Pages stored mirrored or upside down are made upright;\n"
    "pages stored turned a quarter are converted as stored, with a note (-f\n"
    "turns them upright). Grey and colour pages (scans, PDF renders) are\n"
    "converted under -f only: scaled in grey, then made bilevel, text kept\n"
    "solid, paper white, photographs halftoned; a page of only two levels is\n"
    "taken as the bilevel page it shows, in every mode.\n"
    "\n"
    "Each page of a PDF, JPEG or PNG file is drawn anew on a fax page as -f\n"
    "draws a grey page, with or without -f, so -P, -r, -t and -p act on it\n"
    "either way; a JPEG made upright by its EXIF Orientation, a PNG's\n"
    "transparency on white paper.\n"
    "\n"
    "  -a, --all-or-nothing  write the output only when every page converted\n"
    "                 whole; any loss leaves the output as it was (status 2)\n"
    "  -c, --normal   bring pages to normal instead: fine pages halved,\n"
    "                 superfine pages merged four rows into one, normal pages copied\n"
    "  -f, --fit      draw every page that is not a fax page anew on one, 1728\n"
    "                 pixels wide, at its true size: landscape pages turned, wider\n"
    "                 pages scaled down to fit, narrower ones centred\n"
    "  -r, --turn-right  turn pages that -f turns clockwise, top to the right edge\n"
    "                 (the default is top to the left)\n"
    "  -t, --text     under -f, make grey and colour pages bilevel as text and line\n"
    "                 art throughout, never halftoned\n"
    "  -p, --photo    under -f, halftone grey and colour pages throughout\n"
    "  -P, --paper SIZE  a4, letter, legal or any (the default): under -f, a page\n"
    "                 longer than that paper is shrunk to fit it whole, and one\n"
    "                 wider than 1728 pixels scaled to 1728; a shorter page is kept\n"
    "                 as long as it is\n"
    "  -v, --verbose  report what each page became, one line per page on standard\n"
    "                 error\n"
    "  --coding CODING  code the pages as mh (Group 3 one-dimensional, the\n"
    "                 default), mr (Group 3 two-dimensional, K 2 at normal and 4\n"
    "                 at fine resolution) or mmr (Group 4)\n"
    "  --check        write nothing: say of each page whether it is a fax page as\n"
    "                 it stands, or what converting would make of it; status 0\n"
    "                 every page one, 1 some page to convert, 2 something lost\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version of finefax and of libtiff and exit\n"
    "\n"
    "Limits: at most 1000 pages; a page wider than 65536 pixels or over 256 MiB\n"
    "once converted is refused; so is a page past what the file's data can\n"
    "honestly decode, hold or write (man finefax); at most 10 libtiff messages are\n"
    "shown a run.\n"
    "\n"
    "Either file may be -: standard input or output. An input that cannot seek\n"
    "(a pipe, a FIFO, a socket, a character device) is copied into a private\n"
    "temporary file first (at most 2 GiB); a terminal is refused as an input\n"
    "too. An output that cannot seek (a pipe,\n"
    "/dev/null) gets the bytes of a complete file made in one; a terminal is\n"
    "refused, and so is a FIFO that has no reader within a second (start the\n"
    "reader first), rather than waiting for one for ever.\n"
    "/dev/stdout, /dev/fd/N and the like are the caller's own descriptors,\n"
    "written from their offset (>> appends). Temporary files go to $TMPDIR.\n"
    "\n"
    "The output path changes only once the new file is complete, by rename.\n"
    "Targets that cannot be renamed over (a bind-mounted file, another user's\n"
    "file in a sticky folder, a file in a folder that cannot be written) get the\n"
    "complete file copied in place.\n"
    "\n"
    "Exit status: 0 every page converted; 1 output written but something lost\n"
    "(a page refused, rows damaged or lost, a copy out cut short; said on\n"
    "standard error); 2 nothing written, the output left as it was (no page\n"
    "converted, a write failed, or with -a something lost); 254 the output\n"
    "cannot be opened, is missing, is the input, a terminal or a FIFO without\n"
    "a reader; 255 usage error, or the input cannot be opened, is a terminal\n"
    "or is no TIFF, PDF, JPEG or PNG file.\n";

// Every short option has a long name; --help, the man page and the README
// list the same set.
const char kShortOptions[] = "acfhpP:rtvV";
// Long options without a short form.
constexpr int kCodingOption = 256;
constexpr int kCheckOption = 257;
const option kLongOptions[] = {{"all-or-nothing", no_argument, nullptr, 'a'},
                                {"normal", no_argument, nullptr, 'c'},
                                {"fit", no_argument, nullptr, 'f'},
                                {"photo", no_argument, nullptr, 'p'},
                                {"paper", required_argument, nullptr, 'P'},
                                {"turn-right", no_argument, nullptr, 'r'},
                                {"text", no_argument, nullptr, 't'},
                                {"verbose", no_argument, nullptr, 'v'},
                                {"coding", required_argument, nullptr, kCodingOption},
                                {"check", no_argument, nullptr, kCheckOption},
                                {"help", no_argument, nullptr, 'h'},
                                {"version", no_argument, nullptr, 'V'},
                                {nullptr, 0, nullptr, 0}};

void printUsage(FILE* stream) {
  for (const char* const* line = kUsage; *line != nullptr; ++line) std::fprintf(stream, "%s\n", *line);
}

// Only called before the output's temporary file exists: exit() skips
// destructors.
[[noreturn]] void usage() {
  printUsage(stderr);
  std::exit(kExitUsage);
}

// Says what is wrong with the operands, then the usage.
[[noreturn]] void operandError(const std::string& what) {
  std::fprintf(stderr, "finefax: %s\n", what.c_str());
  usage();
}

// libtiff's global handlers, which only the output reaches (the input has
// its own, which stop there), print nothing: a failed write of the output
// is said once, in the tool's own line with the system's reason, not as
// libtiff's bare "TIFFAppendToStrip: Write error" before it. Each call on
// the output is checked where it is made, and a failure reported there.
void silenceOutputMessages() {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
}

// --coding: the codec and its options for every output page. Group 3
// two-dimensional coding leaves K to libtiff, which takes it from each
// page's resolution as the fax recommendation does (4 above 150 lines per
// inch, else 2).
void setCoding(const char* name) {
  if (std::strcmp(name, "mh") == 0) {
    outputSettings.compression = COMPRESSION_CCITTFAX3;
    outputSettings.group3Options = 0;
  } else if (std::strcmp(name, "mr") == 0) {
    outputSettings.compression = COMPRESSION_CCITTFAX3;
    outputSettings.group3Options = GROUP3OPT_2DENCODING;
  } else if (std::strcmp(name, "mmr") == 0) {
    outputSettings.compression = COMPRESSION_CCITTFAX4;
    outputSettings.group3Options = 0;
  } else {
    operandError(std::string("--coding: '") + name + "' is none of mh, mr and mmr");
  }
}

// -P: the paper pages are fitted to, by its name in any case.
void setPaper(const char* name) {
  const std::pair<const char*, Paper> kPapers[] = {
      {"a4", Paper::A4}, {"letter", Paper::Letter}, {"legal", Paper::Legal}, {"any", Paper::Any}};
  for (const auto& [paperName, paper] : kPapers) {
    if (strcasecmp(name, paperName) == 0) {
      runOptions.paper = paper;
      return;
    }
  }
  operandError(std::string("--paper: '") + name + "' is none of a4, letter, legal and any");
}

[[noreturn]] void help() {
  printUsage(stdout);
  std::printf("%s", kHelp);
  std::exit(std::fflush(stdout) == 0 ? kExitConverted : kExitLoss);
}

// libtiff's version text starts "LIBTIFF, Version 4.5.0" and goes on with
// its copyright lines; the number is what matters here.
[[noreturn]] void version() {
  const std::string text = TIFFGetVersion();
  const std::string tag = "Version ";
  const size_t at = text.find(tag);
  const std::string number = at == std::string::npos
                                 ? text.substr(0, text.find('\n'))
                                 : text.substr(at + tag.size(), text.find_first_of(" \n", at + tag.size()) -
                                                                    (at + tag.size()));
  std::printf("finefax %s\nlibtiff %s\n", FINEFAX_VERSION, number.c_str());
  std::exit(std::fflush(stdout) == 0 ? kExitConverted : kExitLoss);
}

// A caller may leave standard input, output or error closed. The first
// files opened would then take those numbers, and the tool's diagnostics on
// standard error would be written into them: into the output, say. They are
// opened on /dev/null first. Returns false when that cannot be done.
bool openStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are open.
    if (open("/dev/null", O_RDWR) != fd) return false;
    noteClosedAtStart(fd);
  }
  return true;
}

// The descriptor an operand means ("-": `dash`), or -1 for a path.
int operandDescriptor(const char* name, int dash) {
  return std::strcmp(name, "-") == 0 ? dash : descriptorNamed(name);
}

bool statOperand(const char* name, int dash, struct stat* st) {
  const int fd = operandDescriptor(name, dash);
  return fd >= 0 ? fstat(fd, st) == 0 : stat(name, st) == 0;
}

// Checks made before the tool opens anything of its own, so that no file of
// the tool's can stand for a descriptor the caller did not hand on (which
// would make /dev/fd/3 the tool's own copy of the output), and before the
// output is opened: a FIFO opened for writing waits for a reader, which a
// FIFO that is also the input would never get. Returns the exit status to
// end with, after saying why, or 0 to go on.
int checkOperands(const char* inputName, const char* outputName) {
  const int outputFd = outputName != nullptr ? operandDescriptor(outputName, 1) : -1;
  if (outputFd >= 0 && !isCallerDescriptor(outputFd)) {
    reportLoss(outputName, 0, std::string("cannot open the output file: ") + std::strerror(errno));
    return kExitOutputFailed;
  }
  const int inputFd = operandDescriptor(inputName, 0);
  if (inputFd >= 0 && !isCallerDescriptor(inputFd)) {
    reportLoss(inputName, 0, std::string("cannot open the input file: ") + std::strerror(errno));
    usage();
  }
  struct stat input {};
  struct stat output {};
  if (outputName != nullptr && statOperand(inputName, 0, &input) && statOperand(outputName, 1, &output) &&
      sameFile(input, output)) {
    reportLoss(outputName, 0, "is the input file; refusing to overwrite it");
    return kExitOutputFailed;
  }
  return 0;
}

// The input, opened: a TIFF file through libtiff, or a document another
// reader takes (sources/page_source.h).
struct Input {
  TiffHandle tiff;
  std::unique_ptr<PageSource> source;
  uint64_t bytes = 0;  // the document's size, for the run's output bound
};

// Opens the input and tells by its first bytes what it is: a TIFF file is
// opened with the tool's own message handlers and limits, another document
// by its reader. Returns false, after saying why, when it cannot be opened
// or is none of the kinds read. *identity gets what the operand names
// (input_file.cc).
bool openInput(const char* name, struct stat* identity, Input* in) {
  const int fd = openInputFile(name, identity);
  if (fd < 0) return false;
  uint8_t head[kSniffBytes];
  ssize_t got;
  do {
    got = pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    reportLoss(name, 0, std::string("cannot read the input: ") + std::strerror(errno));
    close(fd);
    return false;
  }
  struct stat st {};
  in->bytes = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  const InputKind kind = sniffInput(head, static_cast<size_t>(got));
  if (kind == InputKind::Unknown) {
    close(fd);
    reportLoss(name, 0, std::string(got == 0 ? "empty: not " : "not ") + kKindsRead);
    return false;
  }
  if (kind != InputKind::Tiff) {
    in->source = openPageSource(kind, fd, name);
    return true;
  }
  const TiffOptions options = inputOptions();
  // Once open, the handle owns the descriptor; a failed open leaves it ours.
  // "m": read, not mapped. A file that shrinks while it is read (a fax still
  // arriving, a rewrite) then gives read errors, reported, not SIGBUS.
  in->tiff.reset(options ? TIFFFdOpenExt(fd, name, "rm", options.get()) : nullptr);
  if (!in->tiff) {
    close(fd);
    reportLoss(name, 0, "not a TIFF file, or its first page directory cannot be read");
    return false;
  }
  return true;
}

// Converts the input's pages into `output`, whatever kind of document it is.
void convertPages(TIFF* output, const Input& input) {
  if (input.tiff) {
    copyPages(output, input.tiff.get(), kFirstPage, kLastPage);
  } else {
    copySourcePages(output, input.source.get(), input.bytes, kFirstPage, kLastPage);
  }
}

// -r, -t and -p choose how -f draws a page; without it they change nothing
// in a TIFF file, which a caller who forgot -f should hear. A document of
// another kind is drawn as under -f anyway.
void noteUnfittedOptions(bool textOrPhoto, const Input& input) {
  if (runOptions.fitMode || !input.tiff) return;
  std::string given;
  if (runOptions.turnRight) given = "-r";
  if (textOrPhoto) {
    const char* option = runOptions.greyTreatment == GreyTreatment::Text ? "-t" : "-p";
    given += given.empty() ? option : std::string(" and ") + option;
  }
  if (given.empty()) return;
  std::fprintf(stderr, "finefax: %s %s only with -f; ignored\n", given.c_str(), given.size() > 2 ? "act" : "acts");
}

// --check: the pages are converted as for a real output, through the same
// page loop, into one that keeps nothing, and the run says what it found.
// The status: 0 every page a fax page as it stands; 1 every page converted
// whole, some of them needing it; 2 something lost, or a page that stays no
// fax page.
int checkInput(const char* inputName, bool textOrPhoto) {
  const int refused = checkOperands(inputName, nullptr);
  if (refused != 0) return refused;
  struct stat inputIdentity {};
  Input input;
  if (!openInput(inputName, &inputIdentity, &input)) usage();
  noteUnfittedOptions(textOrPhoto, input);
  runState.outputName = "the check's output, which keeps nothing";
  silenceOutputMessages();
  TiffHandle sink(openNullOutput(inputName));
  if (!sink) {
    reportLoss(inputName, 0, "cannot be checked: libtiff cannot open an output");
    return kExitNotWritten;
  }
  convertPages(sink.get(), input);
  const bool finished = finishOutput(sink.get());
  sink.reset();
  input = Input();
  reportRunCost();
  if (runState.pageCount == 0) reportLoss(inputName, 0, "no page converted");
  if (!finished || runState.pageCount == 0 || runState.lossSeen() || runState.unsendableSeen) {
    reportLoss(inputName, 0, "not sendable whole");
    return kExitNotWritten;
  }
  if (runState.pagesToConvert > 0) {
    reportLoss(inputName, 0,
               "sendable once converted (" + std::to_string(runState.pagesToConvert) + " of " +
                   std::to_string(runState.pageCount) + (runState.pageCount == 1 ? " page)" : " pages)"));
    return kExitLoss;
  }
  reportLoss(inputName, 0, "sendable as it stands");
  return kExitConverted;
}

}  // namespace

int main(int argc, char** argv) {
  if (!openStandardStreams()) return kExitUsage;
  initRunState();
  // The option parser names the program by argv[0], which may be a full path;
  // every diagnostic of the tool starts "finefax: ".
  argv[0] = const_cast<char*>("finefax");
  int opt;
  bool textOrPhoto = false;
  while ((opt = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
    switch (opt) {
      case 'a':
        runOptions.allOrNothing = true;
        break;
      case 'c':
        runOptions.compressMode = true;
        break;
      case 'f':
        runOptions.fitMode = true;
        break;
      case 'P':
        setPaper(optarg);
        break;
      case 'p':  // the last of -p and -t counts
        runOptions.greyTreatment = GreyTreatment::Photo;
        textOrPhoto = true;
        break;
      case 'r':
        runOptions.turnRight = true;
        break;
      case 't':
        runOptions.greyTreatment = GreyTreatment::Text;
        textOrPhoto = true;
        break;
      case 'v':
        runOptions.verbose = true;
        break;
      case kCodingOption:
        setCoding(optarg);
        break;
      case kCheckOption:
        runOptions.checkOnly = true;
        break;
      case 'h':
        help();
      case 'V':
        version();
      default:  // the parser has said what was wrong
        usage();
    }
  }
  // A third operand would be ignored, and the second, meant as an input as
  // for tiffcp, overwritten.
  const char* expected = runOptions.checkOnly ? "input expected (--check writes nothing)" : "input and output expected";
  if (optind >= argc) operandError(std::string("no operands; ") + expected);
  if (argc - optind > (runOptions.checkOnly ? 1 : 2)) {
    operandError(std::to_string(argc - optind) + " operands; " + expected);
  }
  const char* inputName = argv[optind];
  const char* outputName = optind + 1 < argc ? argv[optind + 1] : nullptr;
  runOptions.inputName = inputName;
  if (runOptions.checkOnly) return checkInput(inputName, textOrPhoto);

  const int refused = checkOperands(inputName, outputName);
  if (refused != 0) return refused;
  // A terminal as the output is refused before standard input is read.
  if (outputName != nullptr && !prepareOutput(outputName)) return kExitOutputFailed;
  struct stat inputIdentity {};
  Input input;
  if (!openInput(inputName, &inputIdentity, &input)) usage();
  noteUnfittedOptions(textOrPhoto, input);
  if (outputName == nullptr) {
    std::fprintf(stderr, "finefax: missing output operand\n");
    printUsage(stderr);
    return kExitOutputFailed;
  }
  runState.outputName = outputName;
  silenceOutputMessages();
  TiffHandle output(openOutput(inputIdentity));
  if (!output) return kExitOutputFailed;  // reported

  convertPages(output.get(), input);
  const bool written = finishOutput(output.get()) && runState.pageCount > 0;
  output.reset();  // closing completes the last page
  input = Input();
  reportRunCost();

  if (runState.pageCount == 0) reportLoss(runOptions.inputName, 0, "no page converted");
  // With -a a loss is decided here, at commit time: the complete file is
  // already in its temporary place, so no page is converted twice. What
  // was lost has been said, page by page.
  if (written && runOptions.allOrNothing && (runState.lossSeen() || runState.unsendableSeen)) {
    discardOutputFile();
    reportLoss(outputName, 0,
               runState.lossSeen() ? "not written: not every page converted whole (-a); left as it was"
                                 : "not written: not every page is a fax page (-a); left as it was");
    return kExitNotWritten;
  }
  if (!written) {
    discardOutputFile();
    reportOutputNotWritten();
    return kExitNotWritten;
  }
  // Every page's PageNumber gets the total only now that it is known.
  const Refusal numbered = numberPages(runState.pageCount);
  if (numbered.refused()) {
    discardOutputFile();
    reportLoss(outputName, 0, "not written (" + numbered.text() + "); left as it was");
    return kExitNotWritten;
  }
  switch (commitOutputFile()) {
    case CommitResult::Written:
      break;
    case CommitResult::Unsynced:
    case CommitResult::Incomplete:
      return kExitLoss;
    case CommitResult::NotWritten:
      return kExitNotWritten;
    case CommitResult::IsInput:
      return kExitOutputFailed;
  }
  return runState.lossSeen() ? kExitLoss : kExitConverted;
}
