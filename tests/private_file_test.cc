// Tests of the private temporary files, the descriptor names and the copy
// of an input that cannot be read in place.
#include "files/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "finefax.h"
#include "files/input_file.h"
#include "tiff_fixture.h"

namespace {

struct NameCase {
  const char* name;
  const char* text;
  int descriptor;
};

const NameCase kNameCases[] = {
    {"Stdin", "/dev/stdin", 0},
    {"Stdout", "/dev/stdout", 1},
    {"Stderr", "/dev/stderr", 2},
    {"DevFd", "/dev/fd/7", 7},
    {"ProcSelfFd", "/proc/self/fd/12", 12},
    // Other ways into this process's own descriptor folder.
    {"ProcThreadSelfFd", "/proc/thread-self/fd/3", 3},
    {"DevFdWithDot", "/dev/fd/./4", 4},
    {"DoubleSlash", "/dev//fd/5", 5},
    {"ProcSelfFdUpAndBack", "/proc/self/fd/../fd/6", 6},
    {"LeadingZero", "/dev/fd/01", -1},  // no such entry
    {"DevFdWithoutNumber", "/dev/fd/", -1},
    {"NegativeNumber", "/dev/fd/-1", -1},
    {"TrailingLetter", "/dev/fd/1x", -1},
    {"TooLong", "/dev/fd/99999999999", -1},
    // Another process's descriptors are not the caller's.
    {"OtherProcess", "/proc/1/fd/1", -1},
    {"Relative", "dev/stdout", -1},
    {"Dash", "-", -1},  // the command line's business, not a name
};

class DescriptorNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DescriptorNameTest, MeansItsDescriptorOrNone) {
  EXPECT_EQ(descriptorNamed(GetParam().text), GetParam().descriptor);
}

INSTANTIATE_TEST_SUITE_P(Names, DescriptorNameTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// By the process's own number, and through a link of the caller's.
TEST(DescriptorNameByMeaningTest, OwnProcessAndLinksToIt) {
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(descriptorNamed("/proc/" + pid + "/fd/7"), 7);
  EXPECT_EQ(descriptorNamed("/proc/" + pid + "/task/" + pid + "/fd/8"), 8);
  TempDir dir;
  ASSERT_EQ(symlink("/dev/fd/9", dir.path("to-nine").c_str()), 0);
  ASSERT_EQ(symlink("/proc", dir.path("proc").c_str()), 0);
  EXPECT_EQ(descriptorNamed(dir.path("to-nine")), 9);
  EXPECT_EQ(descriptorNamed(dir.path("proc") + "/self/fd/10"), 10);
  EXPECT_EQ(descriptorNamed(dir.path("proc") + "/1/fd/1"), -1);
}

// What may not be both the input and the output: one file, FIFO or block
// device; a character device or a socket carries two streams.

struct SameFileCase {
  const char* name;
  mode_t aType;
  mode_t bType;
  bool sameInode;
  bool sameDevice;  // st_rdev
  bool same;
};

const SameFileCase kSameFileCases[] = {
    {"OneRegularFile", S_IFREG, S_IFREG, true, true, true},
    {"TwoRegularFiles", S_IFREG, S_IFREG, false, true, false},
    {"OneFifo", S_IFIFO, S_IFIFO, true, true, true},
    {"OneBlockDeviceByTwoNodes", S_IFBLK, S_IFBLK, false, true, true},
    {"TwoBlockDevices", S_IFBLK, S_IFBLK, false, false, false},
    {"OneCharacterDevice", S_IFCHR, S_IFCHR, true, true, false},  // /dev/null in and out
    {"OneSocket", S_IFSOCK, S_IFSOCK, true, true, false},         // a connection as stdin and stdout
};

class SameFileKindTest : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(SameFileKindTest, RefusesOnlyWhatWouldDestroyOrDeadlock) {
  const SameFileCase& c = GetParam();
  struct stat a {};
  struct stat b {};
  a.st_mode = c.aType | 0600;
  b.st_mode = c.bType | 0600;
  a.st_dev = b.st_dev = 5;
  a.st_ino = 100;
  b.st_ino = c.sameInode ? 100 : 101;
  a.st_rdev = makedev(7, 0);
  b.st_rdev = c.sameDevice ? makedev(7, 0) : makedev(7, 1);
  EXPECT_EQ(sameFile(a, b), c.same);
  EXPECT_EQ(sameFile(b, a), c.same);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SameFileKindTest, ::testing::ValuesIn(kSameFileCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Unnamed, or named for an instant under blocked signals: either way the
// folder is empty while the file is in use.
class PrivateFileTest : public ::testing::TestWithParam<bool> {};

TEST_P(PrivateFileTest, LeavesNoNameInItsFolder) {
  TempDir dir;
  const int fd = openPrivateFile(dir.dir, GetParam());
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_TRUE(std::filesystem::is_empty(dir.dir));
  ASSERT_EQ(write(fd, "II*", 4), 4);
  char back[4] = {};
  EXPECT_EQ(pread(fd, back, 4, 0), 4);
  EXPECT_STREQ(back, "II*");
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  EXPECT_TRUE(std::filesystem::is_empty(dir.dir));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PrivateFileTest, ::testing::Values(true, false),
                         [](const auto& paramInfo) { return std::string(paramInfo.param ? "Unnamed" : "NamedForAnInstant"); });

// The copy of an input from a pipe: up to its limit, and not a byte beyond.

struct LimitCase {
  const char* name;
  uint64_t limit;
  bool copied;
};

const LimitCase kLimitCases[] = {
    {"AtTheLimit", 4096, true},
    {"OneByteOver", 4095, false},
};

class CopyInputTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CopyInputTest, StopsAtTheLimitAndSaysSo) {
  const LimitCase& c = GetParam();
  initRunState();
  TempDir dir;
  ASSERT_EQ(setenv("TMPDIR", dir.dir.c_str(), 1), 0);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::string data(4096, '\0');
  data.replace(0, 4, "II*\0", 4);
  ASSERT_EQ(write(fds[1], data.data(), data.size()), 4096);
  close(fds[1]);
  ::testing::internal::CaptureStderr();
  const int copy = copyInput(fds[0], "-", c.limit);
  const std::string err = ::testing::internal::GetCapturedStderr();
  close(fds[0]);
  unsetenv("TMPDIR");
  if (c.copied) {
    ASSERT_GE(copy, 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(lseek(copy, 0, SEEK_CUR), 0);
    EXPECT_EQ(lseek(copy, 0, SEEK_END), 4096);
    close(copy);
  } else {
    EXPECT_EQ(copy, -1);
    EXPECT_EQ(err, "finefax: -: more than 4095 bytes from a pipe or device; not converted\n");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.dir));
}

INSTANTIATE_TEST_SUITE_P(Limits, CopyInputTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(CopyInputEndTest, EndlessDeviceStopsAtItsFirstRead) {
  ::testing::internal::CaptureStderr();
  const int fd = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Zeros are no TIFF: the copy stops at its first read, whatever the limit.
  const int copy = copyInput(fd, "/dev/zero", kMaxInputCopyBytes);
  const std::string err = ::testing::internal::GetCapturedStderr();
  close(fd);
  ASSERT_GE(copy, 0) << err;
  EXPECT_LE(lseek(copy, 0, SEEK_END), 1 << 20);
  close(copy);
}

}  // namespace
