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
  std::string err;  // what stderr holds (followed by the usage lines when `usage`),
                    // or begins with when not
  bool usage;
};

const UsageCase kUsageCases[] = {
    {"NoArguments", {}, 255, "finefax: no operands; input and output expected\n", true},
    {"OnlyC", {"-c"}, 255, "finefax: no operands; input and output expected\n", true},
    // The parser's words, under the tool's name however it was started.
    {"UnknownOption", {"-x", "IN", "OUT"}, 255, "finefax: invalid option -- 'x'\n", true},
    {"MissingInput", {"missing.tif", "OUT"}, 255,
     "finefax: missing.tif: cannot open the input file: No such file or directory\n", true},
    // Told by its content, whatever its name: the line says what is read.
    {"InputNotTiff", {"text.tif", "OUT"}, 255, "finefax: text.tif: not a TIFF, PDF, JPEG or PNG file\n", true},
    {"InputEmpty", {"empty.tif", "OUT"}, 255, "finefax: empty.tif: empty: not a TIFF, PDF, JPEG or PNG file\n", true},
    {"InputIsDirectory", {"folder", "OUT"}, 255, "finefax: folder: cannot open the input file: it is a directory\n",
     true},
    {"ThreeOperands", {"IN", "OUT", "third.tif"}, 255, "finefax: 3 operands; input and output expected\n", true},
    {"SingleOperand", {"IN"}, 254, "finefax: missing output operand\n", true},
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
  // libtiff's words on an input that is no TIFF ("Not a TIFF or MDI file,
  // bad magic number") are not the operator's business: the tool's line says it.
  EXPECT_EQ(r.err.find("bad magic number"), std::string::npos) << r.err;
  if (c.usage) {  // after libtiff's own words, if any
    EXPECT_TRUE(endsWith(r.err, c.err + kUsage)) << r.err;
    EXPECT_EQ(ownLines(r.err), c.err) << r.err;
  } else {
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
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
  EXPECT_EQ(r.err, std::string("finefax: 3 operands; input and output expected\n") + kUsage);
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
  for (const char* option : {"  -a, --all-or-nothing ", "  -c, --normal ", "  -f, --fit ", "  -p, --photo ",
                             "  -r, --turn-right ", "  -t, --text ", "  -v, --verbose ", "  --coding ",
                             "  -h, --help ", "  -V, --version "}) {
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

// -r, -t and -p choose how -f draws a page: without it, a caller who
// forgot -f hears that they changed nothing, and the run goes on.
struct FitOnlyCase {
  const char* name;
  std::vector<std::string> options;
  const char* note;  // "": none
};

const FitOnlyCase kFitOnlyCases[] = {
    {"TurnRight", {"-r"}, "finefax: -r acts only with -f; ignored\n"},
    {"Text", {"--text"}, "finefax: -t acts only with -f; ignored\n"},
    {"TurnRightAndPhoto", {"-r", "-p"}, "finefax: -r and -p act only with -f; ignored\n"},
    {"LastOfTextAndPhoto", {"-p", "-t"}, "finefax: -t acts only with -f; ignored\n"},
    {"WithFit", {"-f", "-r", "-t"}, ""},
};

class FitOnlyTest : public CliTest, public ::testing::WithParamInterface<FitOnlyCase> {};

TEST_P(FitOnlyTest, IsNotedWithoutFit) {
  const FitOnlyCase& c = GetParam();
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {goodInput(), "out.tif"});
  PageSpec fax = page(1728, 4, 196.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1);
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {fax}));
  const RunResult r = runTool(args, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, c.note);
  EXPECT_EQ(pageCount(dir.path("out.tif")), 1);
}

INSTANTIATE_TEST_SUITE_P(FitOnly, FitOnlyTest, ::testing::ValuesIn(kFitOnlyCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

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
      "misprint it (-f fits it)\n";

  // Each page's line ends with its Group 3 data and the seconds it takes at
  // 14,400 bit/s; the run's total ends the run.
  RunResult r = runTool({"-v", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "finefax: in.tif: page 1: 1728x3 at 204x98 dpi (normal) -> doubled to 6 rows (G3 1D, 204x196), 1873 "
            "bytes, 1.0 s at 14,400 bit/s\n"
            "finefax: in.tif: page 2: 2048x5 at 204x196 dpi (fine) -> copied, 5 rows (G3 1D, 204x196), 1889 bytes, "
            "1.0 s at 14,400 bit/s\n"
            "finefax: in.tif: after page 2: a reduced-resolution image (NewSubfileType 1), not a page; skipped\n"
            "finefax: in.tif: page 3: not a bilevel page (BitsPerSample 8, SamplesPerPixel 1); page not converted "
            "(-f converts it)\n"
            "finefax: in.tif: page 4: 1728x2 without a vertical resolution -> copied, 2 rows (G3 1D, 204x196), 666 "
            "bytes, 0.4 s at 14,400 bit/s\n" +
                bareNote +
                "finefax: in.tif: page 5: 2432x5 at 204x392 dpi (superfine) -> halved to 3 rows (G3 1D, 204x196), "
                "1251 bytes, 0.7 s at 14,400 bit/s\n"
                // A resolution in centimetres is given in inches, as every other.
                "finefax: in.tif: page 6: 1728x4 at 518.16x195.58 dpi (fine) -> copied, 4 rows (G3 1D, 204x196), "
                "1291 bytes, 0.7 s at 14,400 bit/s\n"
                "finefax: in.tif: 5 pages, 6970 bytes, 3.9 s at 14,400 bit/s\n");
  // What the lines say a page takes is what the file holds of it.
  TIFF* tif = TIFFOpen(dir.path("out.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint64_t total = 0;
  do {
    total += TIFFGetStrileByteCount(tif, 0);
  } while (TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
  EXPECT_EQ(total, 6970u);

  r = runTool({"in.tif", "out.tif", "-v", "-c"}, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(withoutCost(r.err),
            "finefax: in.tif: page 1: 1728x3 at 204x98 dpi (normal) -> copied, 3 rows (G3 1D, 204x98)\n"
            "finefax: in.tif: page 2: 2048x5 at 204x196 dpi (fine) -> halved to 3 rows (G3 1D, 204x98)\n"
            "finefax: in.tif: after page 2: a reduced-resolution image (NewSubfileType 1), not a page; skipped\n"
            "finefax: in.tif: page 3: not a bilevel page (BitsPerSample 8, SamplesPerPixel 1); page not converted "
            "(-f converts it)\n"
            "finefax: in.tif: page 4: 1728x2 without a vertical resolution -> copied, 2 rows (G3 1D, 204x98)\n" +
                bareNote +
                "finefax: in.tif: page 5: 2432x5 at 204x392 dpi (superfine) -> four rows merged into one, to 2 rows "
                "(G3 1D, 204x98)\n"
                "finefax: in.tif: page 6: 1728x4 at 518.16x195.58 dpi (fine) -> halved to 2 rows (G3 1D, 204x98)\n");
}

// The options --help lists, short and long: "  -a, --all-or-nothing  ..."
// gives {"-a", "--all-or-nothing"}; "  --help  ..." gives {"", "--help"}.
std::vector<std::pair<std::string, std::string>> helpOptions(const std::string& help) {
  std::vector<std::pair<std::string, std::string>> options;
  size_t at = 0;
  while (at < help.size()) {
    const size_t end = help.find('\n', at);
    const std::string line = help.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? help.size() : end + 1;
    if (line.rfind("  -", 0) != 0) continue;
    std::string word = line.substr(2, line.find(' ', 2) - 2);
    if (word.rfind("--", 0) == 0) {
      options.emplace_back("", word);
    } else {
      const size_t comma = line.find(", --");
      const std::string longName = comma == std::string::npos ? "" : line.substr(comma + 2, line.find(' ', comma + 2) - comma - 2);
      if (!word.empty() && word.back() == ',') word.pop_back();
      options.emplace_back(word, longName);
    }
  }
  return options;
}

// True when `text` holds `entry` as a whole word: followed by the end of the
// line, a space, a closing bracket or quote (a value named after an option,
// the end of its synopsis item), not by more of a longer name.
bool hasEntry(const std::string& text, const std::string& entry) {
  for (size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1)) {
    const size_t after = at + entry.size();
    if (after == text.size() || std::string("\n ]`").find(text[after]) != std::string::npos) return true;
  }
  return false;
}

// man pages escape the minus signs of options.
std::string roff(const std::string& option) {
  std::string text;
  for (char ch : option) text += ch == '-' ? std::string("\\-") : std::string(1, ch);
  return text;
}

TEST_F(CliTest, EveryOptionIsInHelpTheManPageAndTheReadme) {
  const std::string man = readFile(std::string(FINEFAX_DOCS) + "/finefax.1");
  const std::string readme = readFile(std::string(FINEFAX_DOCS) + "/../README.md");
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(readme.empty());
  std::string synopsis = man.substr(man.find(".SH SYNOPSIS"));
  synopsis = synopsis.substr(0, synopsis.find(".SH DESCRIPTION"));
  std::string options = man.substr(man.find(".SH OPTIONS"));
  options = options.substr(0, options.find(".SH EXIT STATUS"));
  const std::vector<std::pair<std::string, std::string>> listed = helpOptions(runTool({"--help"}, dir.dir).out);

  // Each option --help lists: one entry in the man page's OPTIONS, in the
  // synopsis, and in the README, short and long name together. An option
  // that takes a value has it after its names; --help and --version have
  // lines of their own in the synopsis.
  for (const auto& [shortName, longName] : listed) {
    SCOPED_TRACE(shortName + " " + longName);
    if (shortName.empty()) {
      EXPECT_TRUE(hasEntry(options, ".TP\n.B " + roff(longName)) || hasEntry(options, ".TP\n.BI " + roff(longName)));
      EXPECT_TRUE(hasEntry(synopsis, ".B " + roff(longName)) || hasEntry(synopsis, ".RB [ " + roff(longName)));
      EXPECT_TRUE(hasEntry(readme, "`" + longName));
      continue;
    }
    EXPECT_FALSE(longName.empty()) << "no long name";
    EXPECT_TRUE(hasEntry(options, ".TP\n.BR " + roff(shortName) + " \", \" " + roff(longName)));
    EXPECT_TRUE(hasEntry(synopsis, ".RB [ " + roff(shortName)) ||
                hasEntry(synopsis, ".BR " + roff(shortName) + " \" | \" " + roff(longName)));
    EXPECT_TRUE(hasEntry(readme, "`" + shortName + "`, `" + longName));
  }
  // Every letter the parser does not call invalid is among them.
  const std::string in = goodInput();
  for (char letter = 'A'; letter <= 'z'; ++letter) {
    if (!std::isalpha(static_cast<unsigned char>(letter))) continue;
    const std::string option = std::string("-") + letter;
    const RunResult r = runTool({option, in, "probe.tif"}, dir.dir);
    const bool accepted = r.err.find("invalid option") == std::string::npos;
    bool inHelp = false;
    for (const auto& o : listed) inHelp = inHelp || o.first == option;
    EXPECT_EQ(accepted, inHelp) << option << (accepted ? " accepted but not in --help" : " listed but refused");
  }
}

// A file of a fax page whose data is damaged (rows damaged: status 1),
// then `more`.
bool writeDamaged(const std::string& path, std::vector<PageSpec> more) {
  more.insert(more.begin(), page(1728, 40, 98.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 3));
  if (!writeTiff(path, more)) return false;
  std::string bytes = readFile(path);
  const uint32_t start = read32(bytes, valuesAt(bytes, 0, TIFFTAG_STRIPOFFSETS));
  const uint32_t size = read32(bytes, valuesAt(bytes, 0, TIFFTAG_STRIPBYTECOUNTS));
  for (uint32_t i = start + size / 3; i < start + size / 3 + 6; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  writeFile(path, bytes);
  return true;
}

// All or nothing (-a) follows: a loss leaves the output as it was, into a
// file or a pipe; a clean run writes the same bytes as without -a.

// Under -a the page's line says it is not sendable: no "written" before
// the file is not.
const char kDamagedLine[] = "finefax: in.tif: page 1: 16 of 40 rows damaged (their data is corrupt); not sendable whole (-a)\n";

TEST_F(CliTest, AllOrNothingLeavesAnOldOutputAsItWas) {
  ASSERT_TRUE(writeDamaged(dir.path("in.tif"), {PageSpec{}}));
  writeFile(dir.path("out.tif"), "the fax sent yesterday");
  RunResult r = runTool({"-a", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 2);
  // Every loss named, then why nothing was written.
  EXPECT_NE(r.err.find(kDamagedLine), std::string::npos) << r.err;
  EXPECT_TRUE(endsWith(r.err, "finefax: out.tif: not written: not every page converted whole (-a); left as it was\n"))
      << r.err;
  EXPECT_EQ(readFile(dir.path("out.tif")), "the fax sent yesterday");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir), {}), 2) << "a temporary file was left";

  // A new path is not created, and without -a the same file is written.
  r = runTool({"--all-or-nothing", "in.tif", "new.tif"}, dir.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(exists(dir.path("new.tif")));
  r = runTool({"in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("finefax: in.tif: page 1: 16 of 40 rows damaged (their data is corrupt); page written as decoded\n"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(pageCount(dir.path("out.tif")), 2);
}

TEST_F(CliTest, AllOrNothingSendsAPipeNothing) {
  ASSERT_TRUE(writeDamaged(dir.path("in.tif"), {}));
  const RunResult r = runTool({"-a", "in.tif", "-"}, dir.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(kDamagedLine), std::string::npos) << r.err;
  EXPECT_TRUE(endsWith(r.err, "finefax: -: not written: not every page converted whole (-a); left as it was\n"))
      << r.err;
}

// A page that is no fax page goes out row for row as it always did, but
// under -a it is not sendable: nothing is written, and -f fits it instead.
TEST_F(CliTest, AllOrNothingWritesNoPageThatIsNoFaxPage) {
  PageSpec letter = page(2550, 8, 300.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 2);
  letter.xResolution = 300.0f;
  ASSERT_TRUE(writeTiff(dir.path("in.tif"),
                        {page(1728, 4, 196.0f, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1), letter}));
  const std::string note =
      "finefax: in.tif: page 2: 2550 pixels wide, not a fax width (1728, 2048 or 2432), and at 300x300 dpi, not a "
      "fax resolution (98, 196 or 392 lines per inch); ";
  writeFile(dir.path("out.tif"), "the fax sent yesterday");

  RunResult r = runTool({"-a", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, note + "no fax page, so not sendable (-f fits it)\n"
                          "finefax: out.tif: not written: not every page is a fax page (-a); left as it was\n");
  EXPECT_EQ(readFile(dir.path("out.tif")), "the fax sent yesterday");

  r = runTool({"in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, note + "converted, but a fax machine may refuse or misprint it (-f fits it)\n");
  EXPECT_EQ(pageCount(dir.path("out.tif")), 2);

  r = runTool({"-a", "-f", "in.tif", "out.tif"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(pageCount(dir.path("out.tif")), 2);
}

TEST_F(CliTest, AllOrNothingWritesACleanFileAsWithoutIt) {
  PageSpec landscape = page(2400, 1200, 200.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1);
  landscape.xResolution = 200.0f;
  ASSERT_TRUE(writeTiff(dir.path("in.tif"), {page(1728, 5, 98.0f, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 2),
                                             landscape}));
  const RunResult plain = runTool({"-f", "in.tif", "plain.tif"}, dir.dir);
  const RunResult all = runTool({"-f", "-a", "in.tif", "-"}, dir.dir);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(all.out, readFile(dir.path("plain.tif")));
}

// Each long option does what its short one does: the same status, the same
// words and the same bytes, on a file where the option shows (a landscape
// 200-dpi page that -f fits and turns, and a damaged page that -a refuses).
struct LongOptionCase {
  const char* name;
  const char* shortName;
  const char* longName;
  std::vector<std::string> with;  // further options of both runs
  bool shows;  // the option changes what the run does here
};

const LongOptionCase kLongOptionCases[] = {
    {"AllOrNothing", "-a", "--all-or-nothing", {}, true},
    {"Normal", "-c", "--normal", {}, true},
    {"Fit", "-f", "--fit", {}, true},
    {"TurnRight", "-r", "--turn-right", {"-f"}, true},
    {"Verbose", "-v", "--verbose", {}, true},
    // Grey pages only: on bilevel pages these change nothing.
    {"Text", "-t", "--text", {"-f"}, false},
    {"Photo", "-p", "--photo", {"-f"}, false},
};

class LongOptionTest : public CliTest, public ::testing::WithParamInterface<LongOptionCase> {};

TEST_P(LongOptionTest, DoesWhatItsShortFormDoes) {
  const LongOptionCase& c = GetParam();
  PageSpec landscape = page(2400, 1200, 200.0f, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1);
  landscape.xResolution = 200.0f;
  ASSERT_TRUE(writeDamaged(dir.path("in.tif"), {landscape}));
  auto run = [&](const char* option, const char* output) {
    std::vector<std::string> args = c.with;
    if (option != nullptr) args.push_back(option);
    args.push_back("in.tif");
    args.push_back(output);
    RunResult r = runTool(args, dir.dir);
    return std::make_pair(r, exists(dir.path(output)) ? readFile(dir.path(output)) : std::string("none"));
  };
  const auto [shortRun, shortBytes] = run(c.shortName, "short.tif");
  const auto [longRun, longBytes] = run(c.longName, "long.tif");
  const auto [plainRun, plainBytes] = run(nullptr, "plain.tif");
  EXPECT_EQ(longRun.status, shortRun.status);
  std::string longErr = longRun.err;
  for (size_t at; (at = longErr.find("long.tif")) != std::string::npos;) longErr.replace(at, 8, "short.tif");
  EXPECT_EQ(longErr, shortRun.err);
  EXPECT_EQ(longBytes, shortBytes);
  const bool differs = shortRun.status != plainRun.status || shortRun.err != plainRun.err ||
                       shortBytes != plainBytes;
  EXPECT_EQ(differs, c.shows) << shortRun.err;
}

INSTANTIATE_TEST_SUITE_P(LongOptions, LongOptionTest, ::testing::ValuesIn(kLongOptionCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The pixel loops with a vector form give the bytes of their plain form
// through the whole tool: a 300-dpi grey page of anti-aliased strokes on
// paper (the scaler's passes), the same in RGB (the grey of each colour)
// and one of two levels (its 1-bit twin), at fine and normal resolution.
TEST_F(CliTest, PlainLoopsGiveTheSameBytesAsTheMachinesOwn) {
  struct Form {
    const char* name;
    uint16_t photometric, samples;
    bool twoLevels;
  };
  const Form kForms[] = {{"grey", PHOTOMETRIC_MINISBLACK, 1, false},
                         {"rgb", PHOTOMETRIC_RGB, 3, false},
                         {"two-level", PHOTOMETRIC_MINISBLACK, 1, true}};
  for (const Form& f : kForms) {
    PageSpec page;
    page.width = 2550;
    page.rows = 600;
    page.xResolution = page.yResolution = 300.0f;
    page.photometric = f.photometric;
    page.bitsPerSample = 8;
    page.samplesPerPixel = f.samples;
    for (uint32_t r = 0; r < page.rows; ++r) {
      Row row(size_t{page.width} * f.samples, 255);
      for (uint32_t x = 0; x < page.width; ++x) {
        // Strokes 5 columns wide every 12 or 13, in lines of 40 rows of 60,
        // their edges grey.
        const uint32_t across = (x + x / 37) % 13;
        if (r % 60 >= 40 || across >= 5) continue;
        const auto ink = static_cast<uint8_t>(f.twoLevels ? 0 : across == 0 || across == 4 ? 140 + r % 60 : 20);
        for (uint16_t k = 0; k < f.samples; ++k) row[size_t{x} * f.samples + k] = static_cast<uint8_t>(ink + 30 * k);
      }
      page.data.push_back(row);
    }
    ASSERT_TRUE(writeTiff(dir.path("in.tif"), {page}));
    for (const char* normal : {"", "-c"}) {
      std::vector<std::string> args = {"-f", "in.tif", "own.tif"};
      if (*normal) args.push_back(normal);
      ASSERT_EQ(runTool(args, dir.dir).status, 0) << f.name;
      RunLimits plain;
      plain.environment = {"FINEFAX_PLAIN_LOOPS=1"};
      args[2] = "plain.tif";
      ASSERT_EQ(runTool(args, dir.dir, plain).status, 0) << f.name;
      EXPECT_TRUE(readFile(dir.path("own.tif")) == readFile(dir.path("plain.tif"))) << f.name << " " << normal;
    }
  }
}

}  // namespace
