// End-to-end tests of how the output reaches its path: once, by rename, and
// only when complete. Whatever ends the run (a kill, a signal, no page, a
// failed write), the path holds the old file or the whole new one, and no
// temporary file is left by a run that ends by itself or by a signal it can
// catch. Replaced files keep their mode, links stay links, devices stay
// devices, and an input that shrinks under the run ends it with a status.
// Then, without the tool: the registry that removes the temporary file, and
// the pages' total patched into a finished file.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"
#include "files/cleanup_registry.h"
#include "files/output_file.h"
#include "files/tiff_client_io.h"

namespace {

constexpr long kNobody = 65534;

// The names in `folder`, sorted.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool isTempName(const std::string& name) { return name.rfind(".out.tif.finefax-", 0) == 0; }

int countTempFiles(const std::string& folder) {
  const std::vector<std::string> names = entries(folder);
  return static_cast<int>(std::count_if(names.begin(), names.end(), isTempName));
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Pages small enough that -v prints a line for each in a few microseconds:
// with standard error stalled (RunLimits::stallOnStderr) the run stops near
// page 50, with the temporary file open and half written.
std::vector<PageSpec> manySmallPages() { return std::vector<PageSpec>(200, PageSpec{}); }

// A good old output, different from anything the tests convert.
std::string writeOldOutput(const TempDir& dir, const std::string& name) {
  PageSpec old = page(64, 3, 196.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 9);
  EXPECT_TRUE(writeTiff(dir.path(name), {old}));
  return readFile(dir.path(name));
}

// A kill can land anywhere: before the temporary file exists, while pages
// are written, between the sync and the rename, after it. Only the final
// state is looked at, never which of those moments a kill hit.

TEST_F(CliTest, KilledRunsLeaveTheOldFileOrTheWholeNewOne) {
  // 40 real form pages: long enough for kills to land at many moments.
  TIFF* sample = TIFFOpen((std::string(FINEFAX_SAMPLES) + "/form-normal.tif").c_str(), "r");
  ASSERT_NE(sample, nullptr);
  PageSpec form = page(0, 0, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 0);
  TIFFGetField(sample, TIFFTAG_IMAGEWIDTH, &form.width);
  form.data = readRows(sample);
  form.rows = static_cast<uint32_t>(form.data.size());
  TIFFClose(sample);
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), std::vector<PageSpec>(40, form)));

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(runTool({"in.tif", "out.tif"}, dir.dir).status, 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  const std::string fresh = readFile(dir.path("out.tif"));
  const std::string old = writeOldOutput(dir, "out.tif");

  constexpr int kKills = 30;
  int oldKept = 0;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    // Spread over the length of a whole run, and beyond it: a loaded
    // machine makes some runs much slower than the one measured.
    const auto delay = whole * (i * 1.5 / kKills);
    RunLimits limits;
    limits.during = [delay](int pid) {
      std::this_thread::sleep_for(delay);
      kill(pid, SIGKILL);
    };
    runTool({"in.tif", "out.tif"}, dir.dir, limits);
    const std::string now = readFile(dir.path("out.tif"));
    EXPECT_TRUE(now == old || now == fresh) << "a torn output of " << now.size() << " bytes";
    oldKept += now == old;
    // What a kill leaves is at most the hidden temporary file (named only
    // between the link and the rename), never a visible one.
    for (const std::string& name : entries(dir.dir)) {
      EXPECT_TRUE(name == "in.tif" || name == "out.tif" || isTempName(name)) << name;
      if (isTempName(name)) std::filesystem::remove(dir.path(name));
    }
    writeFile(dir.path("out.tif"), old);
  }
  std::cout << oldKept << " of " << kKills << " kills left the old output, the others the new one\n";
}

// Signals sent while the tool is stopped in the middle of the pages, its
// temporary file open: unnamed where the file system allows, so there is
// nothing to remove; named from the start where it does not (`named`), and
// then removed by the handler of every signal that would end the run. A
// crash signal is handed on to the action it had before: under a sanitizer
// that is the sanitizer's report.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct SignalCase {
  const char* name;
  int signo;
  bool named;             // a file system without unnamed files
  bool ignoredFromStart;  // a background job's SIGINT, or SIGHUP under nohup
  bool completes;         // the run goes on to the end, as if not sent
  bool sanitizerReports;  // a sanitizer build reports it and exits kAsanStatus
};

const SignalCase kSignalCases[] = {
    {"Term", SIGTERM, false, false, false, false},
    {"TermNamed", SIGTERM, true, false, false, false},
    {"Hangup", SIGHUP, false, false, false, false},
    {"Interrupt", SIGINT, false, false, false, false},
    // Not to be caught, but an unnamed file needs no removing.
    {"Kill", SIGKILL, false, false, false, false},
    {"UserSignalNamed", SIGUSR1, true, false, false, false},
    {"AlarmNamed", SIGALRM, true, false, false, false},
    {"PowerFailureNamed", SIGPWR, true, false, false, false},
    {"IoNamed", SIGIO, true, false, false, false},
    {"RealTimeNamed", SIGRTMIN + 3, true, false, false, false},
    {"LastRealTimeNamed", SIGRTMAX, true, false, false, false},
    // Crash signals: the file goes, and the run still ends by the signal.
    {"Segfault", SIGSEGV, false, false, false, true},
    {"SegfaultNamed", SIGSEGV, true, false, false, true},
    {"AbortNamed", SIGABRT, true, false, false, false},
    {"BadSystemCallNamed", SIGSYS, true, false, false, false},
    {"TrapNamed", SIGTRAP, true, false, false, false},
    {"InterruptIgnoredFromStart", SIGINT, false, true, true, false},
    {"HangupIgnoredFromStartNamed", SIGHUP, true, true, true, false},
    // A log reader that goes away (finefax ... 2>&1 | head) must not cost
    // the fax: writes to a broken pipe fail, and the run goes on.
    {"BrokenPipeNamed", SIGPIPE, true, false, true, false},
};

class SignalTest : public CliTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, RemovesTheTemporaryFileAndEndsByTheSignal) {
  const SignalCase& c = GetParam();
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), manySmallPages()));
  const std::string old = writeOldOutput(dir, "out.tif");
  int tempFilesAtSignal = -1;
  RunLimits limits;
  limits.stallOnStderr = true;
  limits.noUnnamedFiles = c.named;
  if (c.ignoredFromStart) limits.ignoredSignals = {c.signo};
  limits.during = [&](int pid) {
    tempFilesAtSignal = countTempFiles(dir.dir);
    kill(pid, c.signo);
  };

  const RunResult r = runTool({"-v", "in.tif", "out.tif"}, dir.dir, limits);
  ASSERT_TRUE(r.stalled) << "the run ended before its standard error filled: " << r.status;
  EXPECT_EQ(tempFilesAtSignal, c.named ? 1 : 0);
  if (c.completes) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(pageCount(dir.path("out.tif")), 200);
  } else {
    EXPECT_EQ(r.status, c.sanitizerReports && kSanitized ? kAsanStatus : 128 + c.signo);
    EXPECT_EQ(readFile(dir.path("out.tif")), old);
  }
  EXPECT_EQ(entries(dir.dir), (std::vector<std::string>{"in.tif", "out.tif"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A real crash, not a signal sent: the handler removes the file and returns,
// the faulting instruction runs again and meets the action the signal had
// before (here the default: death by SIGSEGV, a core where allowed; under a
// sanitizer its report). A stack overflow leaves no stack to run a handler
// on: it runs on a stack of its own. Run in a child of the test, with the
// output unit opened directly, the hidden file named from the start.

// Not null: a sanitizer would stop a store through null before it faults.
[[gnu::noinline]] void writeToBadAddress() {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}

[[gnu::noinline]] int overflowStack(volatile int* depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(++*depth);
  if (*depth < 0) return 0;  // never: the stack runs out first
  return overflowStack(depth) + frame[0];
}

void overflowTheStack() {
  volatile int depth = 0;
  overflowStack(&depth);
}

struct CrashCase {
  const char* name;
  void (*crash)();
};

const CrashCase kCrashCases[] = {
    {"BadAddress", writeToBadAddress},
    {"StackOverflow", overflowTheStack},
};

class CrashTest : public CliTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashTest, LeavesNothingAndEndsAsTheCrashWould) {
  const CrashCase& c = GetParam();
  const std::string old = writeOldOutput(dir, "out.tif");
  int pipeEnds[2];
  int goEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(goEnds, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct stat input {};
    const bool opened = refuseUnnamedFiles() && chdir(dir.dir.c_str()) == 0 && prepareOutput("out.tif") &&
                        stat("/", &input) == 0 && openOutput(input) != nullptr;
    if (!opened) _exit(120);
    // Tell the test that the file exists; the crash follows.
    const char ready = '!';
    char go = 0;
    if (write(pipeEnds[1], &ready, 1) != 1 || read(goEnds[0], &go, 1) != 1) _exit(121);
    c.crash();
    _exit(122);
  }
  close(pipeEnds[1]);
  char ready = 0;
  const bool opened = read(pipeEnds[0], &ready, 1) == 1;
  close(pipeEnds[0]);
  const int tempFilesBeforeTheCrash = countTempFiles(dir.dir);
  // Crash now.
  const char go = '!';
  EXPECT_EQ(write(goEnds[1], &go, 1), 1);
  close(goEnds[0]);
  close(goEnds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(opened) << "the child ended with " << status;
  EXPECT_EQ(tempFilesBeforeTheCrash, 1);
  if (kSanitized) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  }
  EXPECT_EQ(entries(dir.dir), (std::vector<std::string>{"out.tif"}));
  EXPECT_EQ(readFile(dir.path("out.tif")), old);
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashTest, ::testing::ValuesIn(kCrashCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Runs that write nothing: status 2, the old output as it was and nothing
// beside it.

struct NotWrittenCase {
  const char* name;
  std::vector<PageSpec> pages;
  long fileSizeLimit;  // -1: none
  std::string errTail;  // how standard error ends
};

PageSpec grey() {
  PageSpec p;
  p.bitsPerSample = 8;
  p.photometric = PHOTOMETRIC_MINISBLACK;
  return p;
}

const NotWrittenCase kNotWrittenCases[] = {
    {"NoPageConverted", {grey(), grey()}, -1,
     "; page not converted (-f converts it)\nfinefax: in.tif: no page converted\nfinefax: out.tif: not written; left as it was\n"},
    // The limit is below the new file's size, far above the old one's: the
    // tool must not die of SIGXFSZ, which is left at its default here.
    {"FileSizeLimit", std::vector<PageSpec>(3, page(1728, 300, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 3)),
     30000,
     ": could not be written to out.tif (File too large)\n"
     "finefax: out.tif: not written (File too large); left as it was\n"},
};

class NotWrittenTest : public CliTest, public ::testing::WithParamInterface<NotWrittenCase> {};

TEST_P(NotWrittenTest, LeavesTheOldOutputAndNothingBesideIt) {
  const NotWrittenCase& c = GetParam();
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), c.pages));
  const std::string old = writeOldOutput(dir, "out.tif");
  RunLimits limits;
  limits.fileSizeLimit = c.fileSizeLimit;

  const RunResult r = runTool({"in.tif", "out.tif"}, dir.dir, limits);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(endsWith(ownLines(r.err), c.errTail)) << r.err;
  EXPECT_EQ(readFile(dir.path("out.tif")), old);
  EXPECT_EQ(entries(dir.dir), (std::vector<std::string>{"in.tif", "out.tif"}));
}

INSTANTIATE_TEST_SUITE_P(NotWritten, NotWrittenTest, ::testing::ValuesIn(kNotWrittenCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The output path swapped for something else while the run is stopped in
// the middle of its pages: looked at again right before the rename.

struct SwapCase {
  const char* name;
  void (*swap)(const TempDir& dir);
  int status;
  std::string errTail;
};

const SwapCase kSwapCases[] = {
    {"ForAHardLinkToTheInput",
     [](const TempDir& d) {
       std::filesystem::remove(d.path("out.tif"));
       std::filesystem::create_hard_link(d.path("in.tif"), d.path("out.tif"));
     },
     254, "finefax: out.tif: is the input file; refusing to overwrite it\n"},
    {"ForALinkToTheInput",
     [](const TempDir& d) {
       std::filesystem::remove(d.path("out.tif"));
       std::filesystem::create_symlink("in.tif", d.path("out.tif"));
     },
     254, "finefax: out.tif: is the input file; refusing to overwrite it\n"},
    {"ForAFolder",  // the rename fails
     [](const TempDir& d) {
       std::filesystem::remove(d.path("out.tif"));
       std::filesystem::create_directories(d.path("out.tif/inside"));
     },
     2, "finefax: out.tif: not written (rename: Is a directory); left as it was\n"},
};

class SwapTest : public CliTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwapTest, IsSeenBeforeTheRename) {
  const SwapCase& c = GetParam();
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), manySmallPages()));
  const std::string input = readFile(dir.path("in.tif"));
  writeOldOutput(dir, "out.tif");
  RunLimits limits;
  limits.stallOnStderr = true;
  limits.during = [&](int) { c.swap(dir); };

  const RunResult r = runTool({"-v", "in.tif", "out.tif"}, dir.dir, limits);
  ASSERT_TRUE(r.stalled);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(endsWith(r.err, c.errTail)) << r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 300));
  EXPECT_EQ(readFile(dir.path("in.tif")), input);
  EXPECT_EQ(countTempFiles(dir.dir), 0);
  if (c.status == 254) {
    struct stat in = statOf(dir.path("in.tif"));
    struct stat out {};
    ASSERT_EQ(stat(dir.path("out.tif").c_str(), &out), 0);
    EXPECT_EQ(out.st_ino, in.st_ino) << "the swapped-in name still leads to the input";
  }
}

INSTANTIATE_TEST_SUITE_P(Swapped, SwapTest, ::testing::ValuesIn(kSwapCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Permission bits: a new file is created as any file is, through the umask;
// a replaced file keeps its own bits, whatever the umask.

struct FileModeCase {
  const char* name;
  int oldMode;  // -1: no old output
  int umask;
  mode_t expected;
};

const FileModeCase kFileModeCases[] = {
    {"NewUnderUmask022", -1, 022, 0644},
    {"NewUnderUmask077", -1, 077, 0600},
    {"NewUnderUmask000", -1, 0, 0666},
    {"ReplacedKeeps0640", 0640, 022, 0640},
    {"ReplacedKeeps0606UnderUmask077", 0606, 077, 0606},
    {"ReplacedKeeps0755", 0755, 0, 0755},
};

class FileModeTest : public CliTest, public ::testing::WithParamInterface<FileModeCase> {};

TEST_P(FileModeTest, NewFollowsTheUmaskReplacedKeepsItsMode) {
  const FileModeCase& c = GetParam();
  const std::string in = goodInput();
  if (c.oldMode >= 0) {
    writeOldOutput(dir, "out.tif");
    ASSERT_EQ(chmod(dir.path("out.tif").c_str(), static_cast<mode_t>(c.oldMode)), 0);
  }
  RunLimits limits;
  limits.umask = c.umask;
  const RunResult r = runTool({in, "out.tif"}, dir.dir, limits);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pageCount(dir.path("out.tif")), 2);
  EXPECT_EQ(statOf(dir.path("out.tif")).st_mode & 07777, c.expected);
}

INSTANTIATE_TEST_SUITE_P(FileModes, FileModeTest, ::testing::ValuesIn(kFileModeCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CliTest, ReplacedFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const std::string in = goodInput();
  writeOldOutput(dir, "out.tif");
  ASSERT_EQ(chown(dir.path("out.tif").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(runTool({in, "out.tif"}, dir.dir).status, 0);
  const struct stat st = statOf(dir.path("out.tif"));
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(pageCount(dir.path("out.tif")), 2);
}

// Outputs that are not plain names: links are followed, so the file they
// lead to is replaced and the link stays; a device is written in place.

struct LinkCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> links;  // name -> what it points to
  const char* target;   // the file that must receive the output
  bool targetExists;
};

const LinkCase kLinkCases[] = {
    {"ToAFileInAnotherFolder", {{"out.tif", "sub/target.tif"}}, "sub/target.tif", true},
    {"Dangling", {{"out.tif", "sub/new.tif"}}, "sub/new.tif", false},
    {"ChainOfTwo", {{"out.tif", "middle.tif"}, {"middle.tif", "sub/target.tif"}}, "sub/target.tif", true},
    {"ChainThroughAnotherFolder", {{"out.tif", "sub/middle.tif"}, {"sub/middle.tif", "target.tif"}},
     "sub/target.tif", true},
};

class LinkTest : public CliTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, StaysALinkAndItsTargetGetsTheFile) {
  const LinkCase& c = GetParam();
  const std::string in = goodInput();
  std::filesystem::create_directory(dir.path("sub"));
  if (c.targetExists) writeOldOutput(dir, c.target);
  for (const auto& [name, to] : c.links) std::filesystem::create_symlink(to, dir.path(name));

  const RunResult r = runTool({in, "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& [name, to] : c.links) {
    ASSERT_TRUE(std::filesystem::is_symlink(dir.path(name))) << name;
    EXPECT_EQ(std::filesystem::read_symlink(dir.path(name)), to);
  }
  EXPECT_EQ(pageCount(dir.path(c.target)), 2);
  EXPECT_EQ(countTempFiles(dir.dir) + countTempFiles(dir.path("sub")), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CliTest, DevNullStaysADevice) {
  const std::string in = goodInput();
  const RunResult r = runTool({in, "/dev/null"}, dir.dir);
  // The usual dry run: the pages are made in a private file, which libtiff
  // can seek in, and the device gets its bytes.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("/dev/null"), std::string::npos) << r.err;
  EXPECT_TRUE(S_ISCHR(statOf("/dev/null").st_mode));
  for (const std::string& name : entries("/dev")) EXPECT_FALSE(name.rfind(".null.", 0) == 0) << name;
}

// Output names that are no file name: refused before anything is written,
// as open(2) would refuse them.

TEST_F(CliTest, OutputNamesWithoutAFileNameAreRefused) {
  const std::string in = goodInput();
  std::filesystem::create_directory(dir.path("sub"));
  for (const char* output : {"", "sub/", "new/", ".", "sub/.."}) {
    SCOPED_TRACE(std::string("output \"") + output + "\"");
    const RunResult r = runTool({in, output}, dir.dir);
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.err.find("cannot open the output file"), std::string::npos) << r.err;
    EXPECT_EQ(entries(dir.dir), (std::vector<std::string>{"in.tif", "sub"}));
    EXPECT_TRUE(entries(dir.path("sub")).empty());
  }
}

// Folders the process may not write to: an output that is writable itself
// is written in place, as before; otherwise nothing is written. Root may
// write anywhere, so as root the tool runs as nobody.

struct FolderCase {
  const char* name;
  int folderMode;
  int outputMode;  // -1: no output yet
  int status;
  bool inPlace;    // the output's own inode receives the pages
};

const FolderCase kFolderCases[] = {
    {"LockedFolderWritableOutput", 0555, 0666, 0, true},
    {"LockedFolderNoOutput", 0555, -1, 254, false},
    {"LockedFolderReadOnlyOutput", 0555, 0444, 254, false},
    {"OpenFolderReadOnlyOutput", 0777, 0444, 254, false},
};

class FolderTest : public CliTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderTest, InPlaceOnlyWhereNothingCanBeCreated) {
  const FolderCase& c = GetParam();
  const std::string in = goodInput();
  const std::string folder = dir.path("locked");
  std::filesystem::create_directory(folder);
  std::string old;
  if (c.outputMode >= 0) {
    old = writeOldOutput(dir, "locked/out.tif");
    ASSERT_EQ(chmod((folder + "/out.tif").c_str(), static_cast<mode_t>(c.outputMode)), 0);
  }
  ino_t inode = c.outputMode >= 0 ? statOf(folder + "/out.tif").st_ino : 0;
  ASSERT_EQ(chmod(folder.c_str(), static_cast<mode_t>(c.folderMode)), 0);
  ASSERT_EQ(chmod(dir.dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.path(in).c_str(), 0644), 0);
  RunLimits limits;
  limits.user = kNobody;

  const RunResult r = runTool({in, "locked/out.tif"}, dir.dir, limits);
  chmod(folder.c_str(), 0755);  // so that the folder can be removed
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.status == 0) {
    EXPECT_EQ(pageCount(folder + "/out.tif"), 2);
    EXPECT_EQ(statOf(folder + "/out.tif").st_ino == inode, c.inPlace);
  } else {
    EXPECT_NE(r.err.find("finefax: locked/out.tif: cannot open the output file: Permission denied\n"),
              std::string::npos)
        << r.err;
    if (c.outputMode >= 0) {
      EXPECT_EQ(readFile(folder + "/out.tif"), old);
    }
  }
  EXPECT_EQ(countTempFiles(folder), 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The input shrinks while it is read (a fax still being received into it,
// a rewrite). Read through a mapping, the next page would be a SIGBUS; read
// with read(2), the pages after the cut are lost and said to be.

TEST_F(CliTest, InputCutShortUnderTheRunEndsWithAStatus) {
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), manySmallPages()));
  const uint32_t cut = directories(readFile(dir.path("in.tif")))[10].offset;
  RunLimits limits;
  limits.stallOnStderr = true;
  limits.during = [&](int) { ASSERT_EQ(truncate(dir.path("in.tif").c_str(), cut), 0); };

  const RunResult r = runTool({"-v", "in.tif", "out.tif"}, dir.dir, limits);
  ASSERT_TRUE(r.stalled);
  EXPECT_EQ(r.status, 1) << r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 300));
  EXPECT_TRUE(endsWith(withoutCost(r.err), ": the page directory cannot be read; this page and any after it are lost\n"))
      << r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 300));
  const int pages = pageCount(dir.path("out.tif"));
  EXPECT_GT(pages, 10);
  EXPECT_LT(pages, 200);
  EXPECT_EQ(countTempFiles(dir.dir), 0);
}

// Targets that cannot be replaced by rename: the complete file is copied
// into them in place, once, and the run succeeds. Root is needed for a bind
// mount, and to run as a second user.

struct RefusedRenameCase {
  const char* name;
  bool bindMount;  // else another user's file in a sticky folder, written as nobody
};

const RefusedRenameCase kRefusedRenameCases[] = {
    // As docker -v host/out.tif:/out.tif makes: rename says EBUSY.
    {"BindMountedFile", true},
    // rename says EPERM: neither the file nor the folder is the writer's.
    {"OtherUsersFileInStickyFolder", false},
};

// Undoes a mount, even after a failed assertion.
struct Mounted {
  std::string path;
  ~Mounted() {
    if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
  }
};

class RefusedRenameTest : public CliTest, public ::testing::WithParamInterface<RefusedRenameCase> {};

TEST_P(RefusedRenameTest, CopiesTheCompleteFileInPlace) {
  const RefusedRenameCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a bind mount, or a second user";
  const std::string in = goodInput();
  ASSERT_EQ(runTool({in, "fresh.tif"}, dir.dir).status, 0);
  const std::string fresh = readFile(dir.path("fresh.tif"));
  const std::string folder = dir.path("box");
  std::filesystem::create_directory(folder);
  const std::string out = folder + "/out.tif";
  writeOldOutput(dir, "box/out.tif");
  Mounted mounted;
  RunLimits limits;
  if (c.bindMount) {
    writeOldOutput(dir, "source.tif");
    if (mount(dir.path("source.tif").c_str(), out.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    }
    mounted.path = out;
  } else {
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    ASSERT_EQ(chmod(out.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.path(in).c_str(), 0644), 0);
    limits.user = kNobody;
  }
  const struct stat before = statOf(out);

  const RunResult r = runTool({in, "box/out.tif"}, dir.dir, limits);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("box/out.tif"), std::string::npos) << r.err;
  EXPECT_TRUE(readFile(out) == fresh) << "not the new file";
  const struct stat after = statOf(out);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(countTempFiles(folder), 0);
}

INSTANTIATE_TEST_SUITE_P(RefusedRenames, RefusedRenameTest, ::testing::ValuesIn(kRefusedRenameCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A full file system, for the file beside the output, the private file of a
// pipe output, or the copy of an input from a pipe: the system's reason is
// named, and nothing is written. A small tmpfs, which needs root.

struct FullCase {
  const char* name;
  std::vector<std::string> args;  // "small" is the full file system
  bool privateFolderFull;         // TMPDIR is "small"
  int status;
  std::string errTail;
};

const FullCase kFullCases[] = {
    {"OutputBeside", {"in.tif", "small/out.tif"}, false, 2,
     "finefax: small/out.tif: not written (No space left on device); left as it was\n"},
    // The full folder is the temporary file's, not the output's.
    {"OutputToPipe", {"in.tif", "-"}, true, 2,
     "finefax: -: not written (the temporary file in small: No space left on device); left as it was\n"},
    {"InputFromPipe", {"-", "out.tif"}, true, 255,
     "finefax: -: cannot copy the input into a temporary file in small: No space left on device\n" +
         std::string(kUsage)},
};

// `count` copies of the normal-resolution sample form: about 37 KB of input
// and 73 KB of output each.
std::vector<PageSpec> formPages(int count) {
  TIFF* sample = TIFFOpen((std::string(FINEFAX_SAMPLES) + "/form-normal.tif").c_str(), "r");
  if (sample == nullptr) return {};
  PageSpec form = page(0, 0, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 0);
  TIFFGetField(sample, TIFFTAG_IMAGEWIDTH, &form.width);
  form.data = readRows(sample);
  form.rows = static_cast<uint32_t>(form.data.size());
  TIFFClose(sample);
  return std::vector<PageSpec>(static_cast<size_t>(count), form);
}

class FullTest : public CliTest, public ::testing::WithParamInterface<FullCase> {};

TEST_P(FullTest, NamesTheFullDisk) {
  const FullCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), formPages(2)));
  const std::string input = readFile(dir.path("in.tif"));
  const std::string small = dir.path("small");
  std::filesystem::create_directory(small);
  Mounted mounted;
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  mounted.path = small;
  const std::string old = writeOldOutput(dir, "small/out.tif");
  RunLimits limits;
  if (c.privateFolderFull) limits.environment = {"TMPDIR=small"};
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  limits.descriptors = {{fds[0], 0}};
  limits.during = [&](int) {
    close(fds[0]);
    // The tool may stop reading: a broken pipe is no failure here.
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    if (write(fds[1], input.data(), input.size()) < 0) {
    }
    close(fds[1]);
    signal(SIGPIPE, previous);
  };

  const RunResult r = runTool(c.args, dir.dir, limits);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(endsWith(r.err, c.errTail)) << r.err;
  if (c.privateFolderFull && c.args[1] == "-") {
    EXPECT_NE(r.err.find(": could not be written to the temporary file in small (No space left on device)\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(readFile(small + "/out.tif"), old);
  EXPECT_EQ(entries(small), (std::vector<std::string>{"out.tif"}));
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(FullDisks, FullTest, ::testing::ValuesIn(kFullCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The output's folder moved away while the run is stopped in the middle of
// its pages, a link to another folder put in its place: the temporary file
// lives by the folder's descriptor, so it goes with the folder, and is
// renamed or removed there; nothing is left anywhere.

struct MovedFolderCase {
  const char* name;
  int signo;   // sent after the move; 0: the run goes on
  bool named;  // a file system without unnamed files
};

const MovedFolderCase kMovedFolderCases[] = {
    {"RunCompletes", 0, false},
    {"Terminated", SIGTERM, false},
    {"RunCompletesNamed", 0, true},
    {"TerminatedNamed", SIGTERM, true},
};

class MovedFolderTest : public CliTest, public ::testing::WithParamInterface<MovedFolderCase> {};

TEST_P(MovedFolderTest, LeavesNothingBehind) {
  const MovedFolderCase& c = GetParam();
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), manySmallPages()));
  std::filesystem::create_directory(dir.path("box"));
  std::filesystem::create_directory(dir.path("elsewhere"));
  const std::string old = writeOldOutput(dir, "box/out.tif");
  int tempFilesAtMove = -1;
  RunLimits limits;
  limits.stallOnStderr = true;
  limits.noUnnamedFiles = c.named;
  limits.during = [&](int pid) {
    tempFilesAtMove = countTempFiles(dir.path("box"));
    std::filesystem::rename(dir.path("box"), dir.path("moved"));
    std::filesystem::create_directory_symlink("elsewhere", dir.path("box"));
    if (c.signo != 0) kill(pid, c.signo);
  };

  const RunResult r = runTool({"-v", "in.tif", "box/out.tif"}, dir.dir, limits);
  ASSERT_TRUE(r.stalled);
  EXPECT_EQ(tempFilesAtMove, c.named ? 1 : 0);
  if (c.signo == 0) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(pageCount(dir.path("moved/out.tif")), 200);
  } else {
    EXPECT_EQ(r.status, 128 + c.signo);
    EXPECT_EQ(readFile(dir.path("moved/out.tif")), old);
  }
  EXPECT_EQ(entries(dir.path("moved")), (std::vector<std::string>{"out.tif"}));
  EXPECT_TRUE(entries(dir.path("elsewhere")).empty());
}

INSTANTIATE_TEST_SUITE_P(MovedFolders, MovedFolderTest, ::testing::ValuesIn(kMovedFolderCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// An output path of 4,085 bytes is valid (PATH_MAX is 4,096 with its end);
// the hidden name beside it would not fit in a path, and never has to. The
// test itself reaches the folders one by one: from the root their path is
// longer than PATH_MAX.
TEST_F(CliTest, OutputPathNearPathMaxIsWritten) {
  const std::string in = goodInput();
  ASSERT_EQ(runTool({in, "fresh.tif"}, dir.dir).status, 0);
  const std::string fresh = readFile(dir.path("fresh.tif"));
  std::vector<std::string> folders;
  std::string path;
  for (int i = 0; i < 16; ++i) {
    folders.push_back(std::string(250, 'd') + std::to_string(i % 10));
    path += folders.back() + "/";
  }
  const std::string name = std::string(4085 - path.size() - 4, 'o') + ".tif";
  path += name;
  ASSERT_EQ(path.size(), 4085u);
  std::vector<int> fds{open(dir.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  for (const std::string& f : folders) {
    ASSERT_EQ(mkdirat(fds.back(), f.c_str(), 0755), 0);
    fds.push_back(openat(fds.back(), f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(fds.back(), 0);
  }

  const RunResult r = runTool({in, path}, dir.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  const int out = openat(fds.back(), name.c_str(), O_RDONLY | O_CLOEXEC);
  std::string got;
  char buf[4096];
  ssize_t n;
  while (out >= 0 && (n = read(out, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  if (out >= 0) close(out);
  EXPECT_TRUE(got == fresh) << "not the new file";
  DIR* deepest = fdopendir(fcntl(fds.back(), F_DUPFD_CLOEXEC, 0));
  std::vector<std::string> names;
  while (dirent* e = readdir(deepest)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  }
  closedir(deepest);
  EXPECT_EQ(names, std::vector<std::string>{name});

  // Taken down the same way, so that the folder can be removed.
  unlinkat(fds.back(), name.c_str(), 0);
  for (size_t i = folders.size(); i > 0; --i) {
    close(fds[i]);
    unlinkat(fds[i - 1], folders[i - 1].c_str(), AT_REMOVEDIR);
  }
  close(fds[0]);
}

}  // namespace

// The cleanup registry alone, without a TIFF or the tool: a file made
// beside nothing in particular, taken through the states it allows, and the
// process ended at each of them. Each case runs in a child of the test, since
// the registry installs its handlers for the whole process.

struct RegistryCase {
  const char* name;
  bool named;            // a file system without unnamed files
  bool close;            // Closed: synced, named, closed
  bool rename;           // then renamed to "done"
  bool removed;          // removeTempFile, the end of a run that writes nothing
  bool forkedChildExits;  // a child of the writer exits first
  int signo;             // how the writer ends: 0 by exit(0), else this signal
  std::vector<std::string> left;
};

const RegistryCase kRegistryCases[] = {
    {"ExitWhileUnnamed", false, false, false, false, false, 0, {}},
    {"ExitWhileOpen", true, false, false, false, false, 0, {}},
    {"SignalWhileOpen", true, false, false, false, false, SIGTERM, {}},
    // Named at the close, between the sync and the rename.
    {"ExitWhileClosed", false, true, false, false, false, 0, {}},
    {"SignalWhileClosed", false, true, false, false, false, SIGTERM, {}},
    {"SignalWhileClosedNamedFromStart", true, true, false, false, false, SIGHUP, {}},
    {"RenamedIsKeptBySignal", false, true, true, false, false, SIGTERM, {"done"}},
    {"RenamedIsKeptByExit", true, true, true, false, false, 0, {"done"}},
    {"RemovedWhileOpen", true, false, false, true, false, 0, {}},
    {"RemovedWhileClosed", false, true, false, true, false, 0, {}},
    // The child's exit must not remove its parent's file: the parent still
    // has it (checked in the writer), until the parent itself ends.
    {"ForkedChildLeavesItsParentsFile", true, false, false, false, true, SIGTERM, {}},
};

class RegistryTest : public ::testing::TestWithParam<RegistryCase> {};

// What the writer reports by its exit status when it cannot go on.
enum WriterFailure { kCreateFailed = 100, kWriteFailed, kCloseFailed, kRenameFailed, kChildRemovedIt, kNotEnded };

TEST_P(RegistryTest, LeavesOnlyWhatWasRenamed) {
  const RegistryCase& c = GetParam();
  TempDir dir;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (c.named && !refuseUnnamedFiles()) _exit(kCreateFailed);
    const int folder = open(dir.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int fd = folder < 0 ? -1 : createTempFile(folder, ".out.tif.finefax-", 0666);
    if (fd < 0 || tempFileDescriptor() != fd) _exit(kCreateFailed);
    if (write(fd, "pages", 5) != 5) _exit(kWriteFailed);
    if (c.forkedChildExits) {
      const pid_t child = fork();
      if (child == 0) exit(0);  // exit, not _exit: its atexit handler runs
      int status = 0;
      if (child < 0 || waitpid(child, &status, 0) != child || countTempFiles(dir.dir) != 1) _exit(kChildRemovedIt);
    }
    if (c.close && (closeTempFile().refused() || tempFileState() != TempState::Closed)) _exit(kCloseFailed);
    if (c.rename && (!renameTempFile("done") || tempFileState() != TempState::Inactive)) _exit(kRenameFailed);
    if (c.removed) removeTempFile();
    if (c.signo != 0) {
      raise(c.signo);
      _exit(kNotEnded);
    }
    exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (c.signo != 0) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signo) << status;
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(entries(dir.dir), c.left);
  if (c.rename) {
    EXPECT_EQ(readFile(dir.path("done")), "pages");
  }
}

INSTANTIATE_TEST_SUITE_P(RegistryStates, RegistryTest, ::testing::ValuesIn(kRegistryCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The pages' total, patched into a finished file. The tool writes its own
// byte order, so the other order is made here with libtiff's "b" and "l"
// modes. A file not as the tool wrote it is refused (the run then discards
// it, however far the patch went).

struct PageTotalCase {
  const char* name;
  const char* mode;     // libtiff's open mode
  int pages;
  bool lastWithoutField;  // the last page has no PageNumber
  uint32_t total;
  bool numbered;          // numberTiffPages succeeds
};

const PageTotalCase kPageTotalCases[] = {
    {"LittleEndian", "wl", 3, false, 3, true},
    {"BigEndian", "wb", 3, false, 3, true},
    {"OnePage", "wb", 1, false, 1, true},
    {"FewerPagesThanTheTotal", "wl", 2, false, 3, false},
    {"MorePagesThanTheTotal", "wb", 3, false, 2, false},
    {"PageWithoutTheField", "wl", 2, true, 2, false},
    {"BigTiff", "w8", 1, false, 1, false},
    {"TotalPastAShort", "wl", 1, false, 65536, false},
};

class PageTotalTest : public ::testing::TestWithParam<PageTotalCase> {};

TEST_P(PageTotalTest, PatchesEveryPageOrRefusesTheFile) {
  const PageTotalCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.path("pages.tif");
  TIFF* tif = TIFFOpen(path.c_str(), c.mode);
  ASSERT_NE(tif, nullptr);
  const uint8_t row[2] = {0x0f, 0xf0};
  for (int i = 0; i < c.pages; ++i) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    if (!(c.lastWithoutField && i == c.pages - 1)) TIFFSetField(tif, TIFFTAG_PAGENUMBER, i, 0);
    ASSERT_EQ(TIFFWriteScanline(tif, const_cast<uint8_t*>(row), 0, 0), 1);
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
  const std::string before = readFile(path);

  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const Refusal refused = numberTiffPages(fd, c.total);
  close(fd);
  ASSERT_EQ(refused.refused(), !c.numbered) << refused.text();
  if (!c.numbered) {
    EXPECT_EQ(refused.kind(), Refusal::Kind::System);
    EXPECT_EQ(refused.text(), std::string("numbering its pages: ") + std::strerror(EIO));
    return;
  }
  const std::string after = readFile(path);
  ASSERT_EQ(after.size(), before.size());
  size_t changed = 0;
  for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
  EXPECT_LE(changed, size_t{2} * static_cast<size_t>(c.pages)) << "bytes other than the totals moved";
  tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  int page = 0;
  do {
    uint16_t index = 99;
    uint16_t total = 99;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_PAGENUMBER, &index, &total));
    EXPECT_EQ(index, page);
    EXPECT_EQ(total, c.total);
    ++page;
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  EXPECT_EQ(page, c.pages);
}

INSTANTIATE_TEST_SUITE_P(PageTotals, PageTotalTest, ::testing::ValuesIn(kPageTotalCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });
