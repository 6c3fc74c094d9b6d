// End-to-end tests of inputs and outputs that are not regular files named
// by a path: "-", the names of the caller's descriptors, pipes, FIFOs,
// sockets, devices and terminals. Whatever stands behind the name, it gets
// the very bytes a file output gets, or what a file input gives; the
// caller's descriptor is used as it stands (its offset, its O_APPEND); and
// nothing is left in the temporary folder or beside the files.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"

namespace {

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The whole file behind `fd`, whatever its offset.
std::string contents(int fd) {
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = pread(fd, buf, sizeof buf, static_cast<off_t>(all.size()))) > 0) all.append(buf, static_cast<size_t>(n));
  return all;
}

void closeIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// A pipe (or a connected socket pair) whose one end the tool gets and whose
// other end the test keeps.
struct Channel {
  int mine = -1;
  int theirs = -1;
  ~Channel() {
    closeIfOpen(&mine);
    closeIfOpen(&theirs);
  }
};

// `toTool`: the tool reads it (the test writes), else the tool writes it.
bool makePipe(Channel* c, bool toTool) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  c->theirs = toTool ? fds[0] : fds[1];
  c->mine = toTool ? fds[1] : fds[0];
  return true;
}

bool makeSocketPair(Channel* c) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  c->theirs = fds[0];
  c->mine = fds[1];
  return true;
}

// Three fax pages, on which the tool says nothing; the reference output is
// what a plain file output gets.
class StreamTest : public CliTest {
 protected:
  void SetUp() override {
    const std::vector<PageSpec> pages{page(1728, 8, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1),
                                      page(1728, 6, 196.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 2),
                                      page(2048, 5, 98.0f, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 3)};
    ASSERT_TRUE(writeTiff(dir.path("in.tif"), pages));
    input = readFile(dir.path("in.tif"));
    const RunResult r = runTool({"in.tif", "ref.tif"}, dir.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    reference = readFile(dir.path("ref.tif"));
    std::filesystem::create_directory(dir.path("tmp"));
    limits.environment = {"TMPDIR=" + dir.path("tmp")};
  }

  // The folder holds the files every case has and `more`; the temporary
  // folder holds nothing.
  void expectNothingElse(std::vector<std::string> more) {
    std::vector<std::string> expected{"in.tif", "ref.tif", "tmp"};
    expected.insert(expected.end(), more.begin(), more.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir.dir), expected);
    EXPECT_TRUE(entries(dir.path("tmp")).empty());
  }

  // Opens a pseudo-terminal: tty->mine its master side, tty->theirs the
  // terminal a run is handed, *path its name. False when the machine has none.
  bool openTerminal(Channel* tty, std::string* path) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      if (master >= 0) close(master);
      return false;
    }
    *path = ptsname(master);
    tty->mine = master;
    tty->theirs = open(path->c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return tty->theirs >= 0;
  }

  std::string input;
  std::string reference;
  RunLimits limits;
};

// Outputs that cannot take a seekable TIFF, or are the caller's descriptor.

enum class Behind {
  Pipe,
  Socket,
  Fifo,          // by its path
  LateFifo,      // by its path, its reader opening it a moment after the tool starts
  UnnamedFile,   // O_TMPFILE, as Python's tempfile.TemporaryFile() makes
  DeletedFile,   // unlinked after opening
  AppendedFile,  // opened with O_APPEND (">> log"), offset moved back to 0
  FileAtOffset,  // opened without O_APPEND, 50 bytes in
};

struct OutputCase {
  const char* name;
  const char* operand;
  Behind behind;
  int number;  // the tool's descriptor for it; -1: reached by path
};

const OutputCase kOutputCases[] = {
    {"DashToPipe", "-", Behind::Pipe, 1},
    {"DevStdoutToPipe", "/dev/stdout", Behind::Pipe, 1},
    {"DevFdToPipe", "/dev/fd/5", Behind::Pipe, 5},
    {"DashToSocket", "-", Behind::Socket, 1},
    {"ProcSelfFdToSocket", "/proc/self/fd/5", Behind::Socket, 5},
    {"FifoByPath", "out.fifo", Behind::Fifo, -1},
    {"FifoWhoseReaderComesLate", "out.fifo", Behind::LateFifo, -1},
    {"DevStdoutToUnnamedFile", "/dev/stdout", Behind::UnnamedFile, 1},
    {"DevStdoutToDeletedFile", "/dev/stdout", Behind::DeletedFile, 1},
    {"DevStdoutAppends", "/dev/stdout", Behind::AppendedFile, 1},
    {"DevFdFromItsOffset", "/dev/fd/5", Behind::FileAtOffset, 5},
    // The caller's descriptor by other names than the usual ones.
    {"ProcThreadSelfAppends", "/proc/thread-self/fd/1", Behind::AppendedFile, 1},
    {"DevFdDotToUnnamedFile", "/dev/fd/./5", Behind::UnnamedFile, 5},
    {"DevFdDotDotToSocket", "/dev/fd/../fd/1", Behind::Socket, 1},
};

class OutputStreamTest : public StreamTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputStreamTest, GetsTheBytesOfAFileOutput) {
  const OutputCase& c = GetParam();
  Channel channel;
  std::string before;  // what stands before the TIFF once the run is over
  std::vector<std::string> made;
  switch (c.behind) {
    case Behind::Pipe:
      ASSERT_TRUE(makePipe(&channel, false));
      break;
    case Behind::Socket:
      ASSERT_TRUE(makeSocketPair(&channel));
      break;
    case Behind::Fifo:
    case Behind::LateFifo:
      ASSERT_EQ(mkfifo(dir.path(c.operand).c_str(), 0600), 0);
      made = {c.operand};
      break;
    case Behind::UnnamedFile:
      channel.theirs = open(dir.dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (channel.theirs < 0) GTEST_SKIP() << "no unnamed files on this file system";
      break;
    case Behind::DeletedFile:
      channel.theirs = open(dir.path("gone").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_EQ(unlink(dir.path("gone").c_str()), 0);
      break;
    case Behind::AppendedFile:
      before = "an earlier line of the log\n";
      writeFile(dir.path("log"), before);
      channel.theirs = open(dir.path("log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_EQ(lseek(channel.theirs, 0, SEEK_SET), 0);
      channel.mine = open(dir.path("log").c_str(), O_RDONLY | O_CLOEXEC);
      made = {"log"};
      break;
    case Behind::FileAtOffset:
      writeFile(dir.path("out.bin"), std::string(80, 'x'));
      before = std::string(50, 'x');
      channel.theirs = open(dir.path("out.bin").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_EQ(lseek(channel.theirs, 50, SEEK_SET), 50);
      made = {"out.bin"};
      break;
  }
  const bool isFifo = c.behind == Behind::Fifo || c.behind == Behind::LateFifo;
  const bool isFile = c.behind != Behind::Pipe && c.behind != Behind::Socket && !isFifo;
  if (isFile && channel.mine < 0) channel.mine = fcntl(channel.theirs, F_DUPFD_CLOEXEC, 0);
  if (c.number >= 0) limits.descriptors = {{channel.theirs, c.number}};
  std::string got;
  limits.during = [&](int) {
    if (isFifo) {
      // As `finefax in.tif fifo & reader < fifo` starts its reader: after
      // the tool has found none.
      if (c.behind == Behind::LateFifo) usleep(200000);
      const int fd = open(dir.path(c.operand).c_str(), O_RDONLY | O_CLOEXEC);
      got = drain(fd);
      close(fd);
    } else if (!isFile) {
      closeIfOpen(&channel.theirs);  // the reader sees the end once the tool is gone
      got = drain(channel.mine);
    }
  };

  const RunResult r = runTool({"in.tif", c.operand}, dir.dir, limits);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  if (isFile) got = contents(channel.mine);
  EXPECT_EQ(got.size(), before.size() + reference.size());
  EXPECT_TRUE(got == before + reference) << "not the bytes of a file output";
  expectNothingElse(made);
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputStreamTest, ::testing::ValuesIn(kOutputCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Inputs that cannot be read in place, or are the caller's descriptor.

enum class Source {
  Pipe,
  Socket,
  Fifo,          // by its path
  FileAtStart,   // read in place
  FileAtOffset,  // the input is what follows the caller's offset
};

struct InputCase {
  const char* name;
  const char* operand;
  Source source;
  int number;  // the tool's descriptor for it; -1: reached by path
};

const InputCase kInputCases[] = {
    {"DashFromPipe", "-", Source::Pipe, 0},
    {"DevStdinFromPipe", "/dev/stdin", Source::Pipe, 0},
    {"DevFdFromSocket", "/dev/fd/5", Source::Socket, 5},
    {"FifoByPath", "in.fifo", Source::Fifo, -1},
    {"DashFromFile", "-", Source::FileAtStart, 0},
    {"DashFromFileAtOffset", "-", Source::FileAtOffset, 0},
};

class InputStreamTest : public StreamTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputStreamTest, ConvertsAsFromAFile) {
  const InputCase& c = GetParam();
  Channel channel;
  std::vector<std::string> made{"out.tif"};
  switch (c.source) {
    case Source::Pipe:
      ASSERT_TRUE(makePipe(&channel, true));
      break;
    case Source::Socket:
      ASSERT_TRUE(makeSocketPair(&channel));
      break;
    case Source::Fifo:
      ASSERT_EQ(mkfifo(dir.path(c.operand).c_str(), 0600), 0);
      made.push_back(c.operand);
      break;
    case Source::FileAtStart:
      channel.theirs = open(dir.path("in.tif").c_str(), O_RDONLY | O_CLOEXEC);
      break;
    case Source::FileAtOffset:
      writeFile(dir.path("padded"), "not a TIFF:" + input);
      channel.theirs = open(dir.path("padded").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(lseek(channel.theirs, 11, SEEK_SET), 11);
      made.push_back("padded");
      break;
  }
  if (c.number >= 0) limits.descriptors = {{channel.theirs, c.number}};
  limits.during = [&](int) {
    if (c.source == Source::Fifo) {
      const int fd = open(dir.path(c.operand).c_str(), O_WRONLY | O_CLOEXEC);
      EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
      close(fd);
    } else if (c.source == Source::Pipe || c.source == Source::Socket) {
      closeIfOpen(&channel.theirs);
      EXPECT_EQ(write(channel.mine, input.data(), input.size()), static_cast<ssize_t>(input.size()));
      closeIfOpen(&channel.mine);  // the end of the input
    }
  };

  const RunResult r = runTool({c.operand, "out.tif"}, dir.dir, limits);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(readFile(dir.path("out.tif")) == reference) << "not the bytes of a file input's output";
  std::sort(made.begin(), made.end());
  expectNothingElse(made);
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputStreamTest, ::testing::ValuesIn(kInputCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(StreamTest, PipeToPipe) {
  Channel in;
  Channel out;
  ASSERT_TRUE(makePipe(&in, true));
  ASSERT_TRUE(makePipe(&out, false));
  limits.descriptors = {{in.theirs, 0}, {out.theirs, 1}};
  std::string got;
  limits.during = [&](int) {
    closeIfOpen(&in.theirs);
    closeIfOpen(&out.theirs);
    EXPECT_EQ(write(in.mine, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    closeIfOpen(&in.mine);
    got = drain(out.mine);
  };
  const RunResult r = runTool({"-", "-"}, dir.dir, limits);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(got == reference);
  expectNothingElse({});
}

// What reaches a pipe when the run does not go well: nothing when no page
// converts, or when the reader is gone before the first byte (status 2).

TEST_F(StreamTest, NoPageSendsNothing) {
  PageSpec grey;
  grey.bitsPerSample = 8;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {grey}));
  Channel out;
  ASSERT_TRUE(makePipe(&out, false));
  limits.descriptors = {{out.theirs, 1}};
  std::string got = "unread";
  limits.during = [&](int) {
    closeIfOpen(&out.theirs);
    got = drain(out.mine);
  };
  const RunResult r = runTool({"in.tif", "-"}, dir.dir, limits);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(endsWith(r.err, "finefax: in.tif: no page converted\nfinefax: -: not written; left as it was\n"))
      << r.err;
  EXPECT_EQ(got, "");
  expectNothingElse({});
}

TEST_F(StreamTest, ReaderGoneIsReported) {
  Channel out;
  ASSERT_TRUE(makePipe(&out, false));
  closeIfOpen(&out.mine);
  limits.descriptors = {{out.theirs, 1}};
  const RunResult r = runTool({"in.tif", "-"}, dir.dir, limits);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "finefax: -: not written (write: Broken pipe); left as it was\n");
  expectNothingElse({});
}

// Descriptors and files the output cannot use, refused before the input is
// read: standard streams the caller closed (the tool holds /dev/null there),
// a number the caller never handed on, a descriptor open for reading only,
// and a FIFO that is also the input (opening it for writing would wait for
// a reader forever), or a FIFO that no process reads (the same wait).

enum class Handed { Nothing, ReadOnlyFile, Folder, Fifo, FifoWithoutReader };

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  Handed handed;  // as descriptor 5, or the FIFO io.fifo
  std::vector<int> closed;
  int status;
  std::string err;
};

const RefusalCase kRefusalCases[] = {
    {"ClosedStdoutAsDash", {"in.tif", "-"}, Handed::Nothing, {1}, 254,
     "finefax: -: cannot open the output file: Bad file descriptor\n"},
    {"ClosedStdoutAsDevFd", {"in.tif", "/dev/fd/1"}, Handed::Nothing, {1}, 254,
     "finefax: /dev/fd/1: cannot open the output file: Bad file descriptor\n"},
    {"ClosedStdinAsDash", {"-", "out.tif"}, Handed::Nothing, {0}, 255,
     "finefax: -: cannot open the input file: Bad file descriptor\n" + std::string(kUsage)},
    {"UnusedNumberAsInput", {"/dev/fd/9", "-"}, Handed::Nothing, {9}, 255,
     "finefax: /dev/fd/9: cannot open the input file: Bad file descriptor\n" + std::string(kUsage)},
    {"ReadOnlyDescriptor", {"in.tif", "/dev/fd/5"}, Handed::ReadOnlyFile, {}, 254,
     "finefax: /dev/fd/5: cannot open the output file: Bad file descriptor\n"},
    {"FolderDescriptor", {"in.tif", "/dev/fd/5"}, Handed::Folder, {}, 254,
     "finefax: /dev/fd/5: cannot open the output file: Bad file descriptor\n"},
    {"FifoAsInputAndOutput", {"io.fifo", "io.fifo"}, Handed::Fifo, {}, 254,
     "finefax: io.fifo: is the input file; refusing to overwrite it\n"},
    {"FifoWithoutAReader", {"in.tif", "out.fifo"}, Handed::FifoWithoutReader, {}, 254,
     "finefax: out.fifo: a FIFO with no reader; refusing it rather than waiting (start its reader first)\n"},
};

class RefusalTest : public StreamTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, IsRefusedBeforeAnythingIsWritten) {
  const RefusalCase& c = GetParam();
  Channel handed;
  std::vector<std::string> made;
  switch (c.handed) {
    case Handed::Nothing:
      break;
    case Handed::ReadOnlyFile:
      writeFile(dir.path("ro.tif"), "old");
      handed.theirs = open(dir.path("ro.tif").c_str(), O_RDONLY | O_CLOEXEC);
      made = {"ro.tif"};
      break;
    case Handed::Folder:
      handed.theirs = open(dir.path("tmp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      break;
    case Handed::Fifo:
      ASSERT_EQ(mkfifo(dir.path("io.fifo").c_str(), 0600), 0);
      made = {"io.fifo"};
      break;
    case Handed::FifoWithoutReader:
      ASSERT_EQ(mkfifo(dir.path("out.fifo").c_str(), 0600), 0);
      made = {"out.fifo"};
      break;
  }
  if (handed.theirs >= 0) limits.descriptors = {{handed.theirs, 5}};
  limits.closed = c.closed;
  limits.timeoutSeconds = 20;  // a FIFO that waits for its reader: SIGALRM, not a hung test
  const RunResult r = runTool(c.args, dir.dir, limits);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  if (c.handed == Handed::ReadOnlyFile) {
    EXPECT_EQ(readFile(dir.path("ro.tif")), "old");
  }
  expectNothingElse(made);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A caller's non-blocking pipes (O_NONBLOCK belongs to the open pipe, shared
// with the caller) are waited on, not given up at the first EAGAIN: the
// output goes out whole through a pipe far smaller than the file, and the
// input arrives in pieces.
TEST_F(StreamTest, NonBlockingPipesAreWaitedOn) {
  std::vector<PageSpec> pages;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    pages.push_back(page(1728, 8, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, seed));
  }
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), pages));
  const std::string many = readFile(dir.path("in.tif"));
  const RunResult file = runTool({"in.tif", "ref.tif"}, dir.dir);
  ASSERT_EQ(file.status, 0) << file.err;
  const std::string expected = readFile(dir.path("ref.tif"));
  Channel in;
  Channel out;
  ASSERT_TRUE(makePipe(&in, true));
  ASSERT_TRUE(makePipe(&out, false));
  fcntl(out.theirs, F_SETPIPE_SZ, 4096);
  ASSERT_LT(fcntl(out.theirs, F_GETPIPE_SZ), static_cast<int>(expected.size()));
  for (int fd : {in.theirs, out.theirs}) ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  limits.descriptors = {{in.theirs, 0}, {out.theirs, 1}};
  std::string got;
  limits.during = [&](int) {
    closeIfOpen(&in.theirs);
    closeIfOpen(&out.theirs);
    for (size_t at = 0; at < many.size(); at += 1000) {
      const size_t n = std::min<size_t>(1000, many.size() - at);
      EXPECT_EQ(write(in.mine, many.data() + at, n), static_cast<ssize_t>(n));
      usleep(200);
    }
    closeIfOpen(&in.mine);
    usleep(100 * 1000);  // the tool meets a full pipe before anything is read
    got = drain(out.mine);
  };
  const RunResult r = runTool({"-", "-"}, dir.dir, limits);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
  expectNothingElse({});
}

// The private temporary folder cannot be used.

struct PrivateFolderCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;  // "TMP" stands for the folder
};

const PrivateFolderCase kPrivateFolderCases[] = {
    {"OutputToPipe", {"in.tif", "-"}, 254,
     "finefax: -: cannot open a temporary file in TMP: No such file or directory\n"},
    {"InputFromPipe", {"-", "out.tif"}, 255,
     "finefax: -: cannot copy the input into a temporary file in TMP: No such file or directory\n" +
         std::string(kUsage)},
};

class PrivateFolderTest : public StreamTest, public ::testing::WithParamInterface<PrivateFolderCase> {};

TEST_P(PrivateFolderTest, MissingFolderIsNamed) {
  const PrivateFolderCase& c = GetParam();
  const std::string missing = dir.path("missing");
  limits.environment = {"TMPDIR=" + missing};
  Channel in;
  Channel out;
  ASSERT_TRUE(makePipe(&in, true));
  ASSERT_TRUE(makePipe(&out, false));
  ASSERT_EQ(write(in.mine, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  closeIfOpen(&in.mine);
  limits.descriptors = {{in.theirs, 0}, {out.theirs, 1}};
  const RunResult r = runTool(c.args, dir.dir, limits);
  EXPECT_EQ(r.status, c.status);
  std::string err = c.err;
  err.replace(err.find("TMP"), 3, missing);
  EXPECT_EQ(r.err, err);
  expectNothingElse({});
}

INSTANTIATE_TEST_SUITE_P(PrivateFolders, PrivateFolderTest, ::testing::ValuesIn(kPrivateFolderCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Private files are unnamed, or named only for an instant: even SIGKILL in
// the middle of a run, with both the input's copy and the output's file
// open, leaves nothing in the folder.
TEST_F(StreamTest, PrivateFilesLeaveNothingEvenWhenKilled) {
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), std::vector<PageSpec>(200, PageSpec{})));
  const std::string many = readFile(dir.path("in.tif"));
  Channel in;
  ASSERT_TRUE(makePipe(&in, true));
  ASSERT_GE(fcntl(in.mine, F_SETPIPE_SZ, 1 << 20), static_cast<int>(many.size()));
  ASSERT_EQ(write(in.mine, many.data(), many.size()), static_cast<ssize_t>(many.size()));
  closeIfOpen(&in.mine);
  limits.descriptors = {{in.theirs, 0}};
  limits.stallOnStderr = true;
  std::vector<std::string> atTheKill{"not looked at"};
  limits.during = [&](int pid) {
    atTheKill = entries(dir.path("tmp"));
    kill(pid, SIGKILL);
  };
  const RunResult r = runTool({"-v", "-", "-"}, dir.dir, limits);
  ASSERT_TRUE(r.stalled);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_TRUE(atTheKill.empty());
  expectNothingElse({});
}

// A terminal is refused before anything is read: the input waits in its
// pipe, whole, and the terminal gets nothing.

struct TerminalCase {
  const char* name;
  const char* operand;  // nullptr: the terminal's own path
  int number;           // the tool's descriptor for it; -1: by path
};

const TerminalCase kTerminalCases[] = {
    {"Dash", "-", 1},
    {"DevStdout", "/dev/stdout", 1},
    {"DevFd", "/dev/fd/5", 5},
    {"ByPath", nullptr, -1},
};

class TerminalTest : public StreamTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalTest, IsRefusedBeforeTheInputIsRead) {
  const TerminalCase& c = GetParam();
  Channel tty;
  std::string terminal;
  if (!openTerminal(&tty, &terminal)) GTEST_SKIP() << "no pseudo-terminals here";
  const int master = tty.mine;
  Channel in;
  ASSERT_TRUE(makePipe(&in, true));
  ASSERT_EQ(write(in.mine, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  closeIfOpen(&in.mine);
  limits.descriptors = {{in.theirs, 0}};
  if (c.number >= 0) limits.descriptors.emplace_back(tty.theirs, c.number);
  const std::string operand = c.operand != nullptr ? c.operand : terminal;

  const RunResult r = runTool({"-", operand}, dir.dir, limits);
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(r.err, "finefax: " + operand + ": is a terminal; a TIFF file is no text, refusing to write it there\n");
  int waiting = 0;
  ASSERT_EQ(ioctl(in.theirs, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, static_cast<int>(input.size()));
  fcntl(master, F_SETFL, O_NONBLOCK);
  char byte;
  EXPECT_EQ(read(master, &byte, 1), -1) << "the terminal got something";
  expectNothingElse({});
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalTest, ::testing::ValuesIn(kTerminalCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A terminal as the input is refused as one as the output is, before a byte
// is read from it: the run would otherwise wait for bytes nobody types.

struct TerminalInputCase {
  const char* name;
  const char* operand;  // nullptr: the terminal's own path
  bool check;           // --check, which opens the input the same way
};

const TerminalInputCase kTerminalInputCases[] = {
    {"Dash", "-", false},
    {"DevStdin", "/dev/stdin", false},
    {"ByPath", nullptr, false},
    {"DashUnderCheck", "-", true},
};

class TerminalInputTest : public StreamTest, public ::testing::WithParamInterface<TerminalInputCase> {};

TEST_P(TerminalInputTest, IsRefusedWithoutWaiting) {
  const TerminalInputCase& c = GetParam();
  Channel tty;
  std::string terminal;
  if (!openTerminal(&tty, &terminal)) GTEST_SKIP() << "no pseudo-terminals here";
  limits.descriptors = {{tty.theirs, 0}};
  limits.timeoutSeconds = 20;  // a tool that waits on the terminal is killed, and fails here
  const std::string operand = c.operand != nullptr ? c.operand : terminal;
  std::vector<std::string> args{operand};
  if (c.check) {
    args.insert(args.begin(), "--check");
  } else {
    args.push_back("out.tif");
  }

  const RunResult r = runTool(args, dir.dir, limits);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "finefax: " + operand + ": is a terminal; a TIFF file is no text, refusing to read it from there\n" +
                       kUsage);
  expectNothingElse({});
}

INSTANTIATE_TEST_SUITE_P(TerminalInputs, TerminalInputTest, ::testing::ValuesIn(kTerminalInputCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The input through a descriptor is still the input: ">> in.tif" would
// append a TIFF to it.
TEST_F(StreamTest, DescriptorOfTheInputIsRefused) {
  Channel out;
  out.theirs = open(dir.path("in.tif").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  limits.descriptors = {{out.theirs, 1}};
  const RunResult r = runTool({"in.tif", "/dev/stdout"}, dir.dir, limits);
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(r.err, "finefax: /dev/stdout: is the input file; refusing to overwrite it\n");
  EXPECT_TRUE(readFile(dir.path("in.tif")) == input);
  expectNothingElse({});
}

// An endless device as the input is given up at its first bytes, which are
// none of the kinds read, not copied up to the limit.
TEST_F(StreamTest, EndlessDeviceIsNoTiff) {
  limits.timeoutSeconds = 20;
  const RunResult r = runTool({"/dev/zero", "out.tif"}, dir.dir, limits);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("finefax: /dev/zero: not a TIFF, PDF, JPEG or PNG file\n"), std::string::npos) << r.err;
  expectNothingElse({});
}

}  // namespace
