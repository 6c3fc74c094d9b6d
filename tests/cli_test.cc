// End-to-end tests of the command line: options, operands, files that
// cannot be opened, and the exit status each case ends with.
#include <filesystem>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "cli_support.h"

namespace {

// Usage errors and files that cannot be opened follow. None of them may
// create the output.

struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "IN": a good input; "OUT": the output
  int status;
  std::string errContains;  // and stderr ends with the usage text when `usage`
  bool usage;
};

const UsageCase kUsageCases[] = {
    {"NoArguments", {}, 255, "", true},
    {"OnlyC", {"-c"}, 255, "", true},
    // The parser's words, under the tool's name however it was started.
    {"UnknownOption", {"-x", "IN", "OUT"}, 255, "finefax: invalid option -- 'x'\n", true},
    {"MissingInput", {"missing.tif", "OUT"}, 255,
     "finefax: missing.tif: cannot open the input file: No such file or directory\n", true},
    {"InputNotTiff", {"text.tif", "OUT"}, 255,
     "finefax: text.tif: not a TIFF file, or its first page directory cannot be read\n", true},
    {"InputEmpty", {"empty.tif", "OUT"}, 255,
     "finefax: empty.tif: not a TIFF file, or its first page directory cannot be read\n", true},
    {"InputIsDirectory", {"folder", "OUT"}, 255, "finefax: folder: cannot open the input file: it is a directory\n",
     true},
    {"ThreeOperands", {"IN", "OUT", "third.tif"}, 255, "", true},
    {"SingleOperand", {"IN"}, 254, "", true},
    {"OutputFolderMissing", {"IN", "nowhere/out.tif"}, 254, "finefax: nowhere/out.tif: cannot open", false},
    {"OutputIsDirectory", {"IN", "folder"}, 254, "finefax: folder: cannot open", false},
};

class UsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, EndsWithItsStatusAndCreatesNothing) {
  const UsageCase& c = GetParam();
  const std::string in = goodInput();
  writeFile(dir.path("text.tif"), "this is not a TIFF file\n");
  writeFile(dir.path("empty.tif"), "");
  std::filesystem::create_directory(dir.path("folder"));
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? "out.tif" : a);

  const RunResult r = runTool(args, dir.dir);
  EXPECT_EQ(r.status, c.status);
  EXPECT_NE(r.err.find(c.errContains), std::string::npos) << r.err;
  if (c.usage) {
    EXPECT_TRUE(endsWith(r.err, kUsage)) << r.err;
  }
  if (c.errContains.empty() && c.usage) {
    EXPECT_EQ(r.err, kUsage);
  }
  EXPECT_FALSE(exists(dir.path("out.tif")));
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Usage, UsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The output naming the input follows: it must never be truncated.

struct SameFileCase {
  const char* name;
  const char* output;  // how the output operand reaches in.tif
  const char* makeLink;  // "symlink", "hardlink" or ""
};

const SameFileCase kSameFileCases[] = {
    {"SamePath", "in.tif", ""},
    {"OtherPath", "./sub/../in.tif", ""},
    {"SymbolicLink", "link.tif", "symlink"},
    {"HardLink", "link.tif", "hardlink"},
};

class SameFileTest : public CliTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, IsRefusedAndTheInputIsUntouched) {
  const SameFileCase& c = GetParam();
  const std::string in = goodInput();
  std::filesystem::create_directory(dir.path("sub"));
  if (std::string(c.makeLink) == "symlink") std::filesystem::create_symlink("in.tif", dir.path("link.tif"));
  if (std::string(c.makeLink) == "hardlink") std::filesystem::create_hard_link(dir.path("in.tif"), dir.path("link.tif"));
  const std::string before = readFile(dir.path("in.tif"));

  const RunResult r = runTool({in, c.output}, dir.dir);
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(r.err, std::string("finefax: ") + c.output + ": is the input file; refusing to overwrite it\n");
  EXPECT_EQ(readFile(dir.path("in.tif")), before);
}

INSTANTIATE_TEST_SUITE_P(SameFile, SameFileTest, ::testing::ValuesIn(kSameFileCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Typed as for tiffcp, the second input would be overwritten.
TEST_F(CliTest, ThreeOperandsTouchNothing) {
  ASSERT_TRUE(writeTiff(dir.path("p1.tif"), {PageSpec{}}));
  ASSERT_TRUE(writeTiff(dir.path("p2.tif"), {PageSpec{}}));
  const std::string p2 = readFile(dir.path("p2.tif"));
  const RunResult r = runTool({"p1.tif", "p2.tif", "combined.tif"}, dir.dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(readFile(dir.path("p2.tif")), p2);
  EXPECT_FALSE(exists(dir.path("combined.tif")));
}

// With standard error closed, the output would be opened on its number and
// the tool's own lines written into the fax.
TEST_F(CliTest, ClosedStandardStreamsNeverReachTheOutput) {
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {page(800, 4, 98.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 1)}));
  RunLimits limits;
  limits.closeStandardStreams = true;
  const RunResult r = runTool({"-v", "in.tif", "out.tif"}, dir.dir, limits);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir.path("out.tif")).find("finefax:"), std::string::npos);
  EXPECT_EQ(pageCount(dir.path("out.tif")), 1);
}

// A device that refuses the bytes: the complete file was made, and the copy
// to the device fails with the system's reason.
TEST_F(CliTest, FullDeviceIsNamedAsFull) {
  const std::string in = goodInput();
  const RunResult r = runTool({in, "/dev/full"}, dir.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(endsWith(r.err, "finefax: /dev/full: not written (write: No space left on device); left as it was\n"))
      << r.err;
  EXPECT_TRUE(exists("/dev/full"));
}

// Options beyond the conversion follow: --help, --version, -v, and the man
// page that must list every option the parser accepts.

TEST_F(CliTest, HelpGoesToStandardOutputAndSucceeds) {
  const RunResult r = runTool({"--help"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
  for (const char* option : {"  -c ", "  -f, --fit ", "  -v ", "  --help ", "  --version "}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

TEST_F(CliTest, VersionNamesFinefaxAndLibtiff) {
  const RunResult r = runTool({"--version"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string libtiff = TIFFGetVersion();
  const std::string number = libtiff.substr(libtiff.find("Version ") + 8, libtiff.find('\n') - libtiff.find("Version ") - 8);
  EXPECT_EQ(r.out, std::string("finefax ") + FINEFAX_VERSION + "\nlibtiff " + number + "\n");
}

TEST_F(CliTest, UnknownLongOptionIsAUsageError) {
  const RunResult r = runTool({"--bogus", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("finefax: unrecognized option '--bogus'\n", 0), 0u) << r.err;
  EXPECT_TRUE(endsWith(r.err, kUsage)) << r.err;
}

TEST_F(CliTest, VerboseReportsEveryPageAndOnlyConvertedOnes) {
  PageSpec normal = page(1728, 3, 98.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1);
  PageSpec fine = page(2048, 5, 196.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 2);
  PageSpec thumbnail = page(16, 2, 0.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 3);
  thumbnail.bitsPerSample = 8;
  thumbnail.subfileType = FILETYPE_REDUCEDIMAGE;
  PageSpec grey = page(16, 2, 98.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 3);
  grey.bitsPerSample = 8;
  PageSpec bare = page(1728, 2, 0.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 4);
  PageSpec superfine = page(2432, 5, 392.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 5);
  PageSpec metric = page(1728, 4, 77.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 6);
  metric.resolutionUnit = RESUNIT_CENTIMETER;
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {normal, fine, thumbnail, grey, bare, superfine, metric}));
  const std::string bareNote =
      "finefax: in.tif: page 4: without a vertical resolution; converted, but a fax machine may refuse or "
      "misprint it\n";

  RunResult r = runTool({"-v", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "finefax: in.tif: page 1: 1728x3 at 98 lpi (normal) -> doubled to 6 rows (G3 1D, 204x196)\n"
            "finefax: in.tif: page 2: 2048x5 at 196 lpi (fine) -> copied, 5 rows (G3 1D, 204x196)\n"
            "finefax: in.tif: after page 2: a reduced-resolution image (NewSubfileType 1), not a page; skipped\n"
            "finefax: in.tif: page 3: not a bilevel page (BitsPerSample 8, SamplesPerPixel 1); page not converted\n"
            "finefax: in.tif: page 4: 1728x2 without a vertical resolution -> copied, 2 rows (G3 1D, 204x196)\n" +
                bareNote +
                "finefax: in.tif: page 5: 2432x5 at 392 lpi (superfine) -> halved to 3 rows (G3 1D, 204x196)\n"
                "finefax: in.tif: page 6: 1728x4 at 77/cm = 195.6 lpi (fine) -> copied, 4 rows (G3 1D, 204x196)\n");

  r = runTool({"in.tif", "out.tif", "-v", "-c"}, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "finefax: in.tif: page 1: 1728x3 at 98 lpi (normal) -> copied, 3 rows (G3 1D, 204x98)\n"
            "finefax: in.tif: page 2: 2048x5 at 196 lpi (fine) -> halved to 3 rows (G3 1D, 204x98)\n"
            "finefax: in.tif: after page 2: a reduced-resolution image (NewSubfileType 1), not a page; skipped\n"
            "finefax: in.tif: page 3: not a bilevel page (BitsPerSample 8, SamplesPerPixel 1); page not converted\n"
            "finefax: in.tif: page 4: 1728x2 without a vertical resolution -> copied, 2 rows (G3 1D, 204x98)\n" +
                bareNote +
                "finefax: in.tif: page 5: 2432x5 at 392 lpi (superfine) -> four rows merged into one, to 2 rows "
                "(G3 1D, 204x98)\n"
                "finefax: in.tif: page 6: 1728x4 at 77/cm = 195.6 lpi (fine) -> halved to 2 rows (G3 1D, 204x98)\n");
}

TEST_F(CliTest, EveryOptionTheParserAcceptsIsInTheManPage) {
  const std::string man = readFile(std::string(FINEFAX_DOCS) + "/finefax.1");
  ASSERT_FALSE(man.empty());
  std::string synopsis = man.substr(man.find(".SH SYNOPSIS"));
  synopsis = synopsis.substr(0, synopsis.find(".SH DESCRIPTION"));
  const std::string options = man.substr(man.find(".SH OPTIONS"));
  auto documented = [&](const std::string& option) {
    std::string roff;  // man pages escape the minus signs of options
    for (char ch : option) roff += ch == '-' ? std::string("\\-") : std::string(1, ch);
    return synopsis.find(roff) != std::string::npos && options.find(".B " + roff) != std::string::npos;
  };
  // Every letter: those the parser does not call invalid must be documented.
  const std::string in = goodInput();
  for (char letter = 'A'; letter <= 'z'; ++letter) {
    if (!std::isalpha(static_cast<unsigned char>(letter))) continue;
    const std::string option = std::string("-") + letter;
    const RunResult r = runTool({option, in, "probe.tif"}, dir.dir);
    const bool accepted = r.err.find("invalid option") == std::string::npos;
    EXPECT_EQ(accepted, documented(option)) << option << (accepted ? " accepted but not documented" : "");
  }
  // Long options: the ones --help lists, each accepted and documented.
  const std::string help = runTool({"--help"}, dir.dir).out;
  for (size_t at = help.find("  --"); at != std::string::npos; at = help.find("  --", at + 1)) {
    const std::string option = help.substr(at + 2, help.find(' ', at + 2) - at - 2);
    EXPECT_EQ(runTool({option}, dir.dir).status, 0) << option;
    EXPECT_TRUE(documented(option)) << option;
  }
}

}  // namespace
