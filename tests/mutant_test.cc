// Mutants of the real fax samples: bit flips, runs of bytes, truncations and
// directory fields set to extreme values. Whatever arrives, the tool must end
// by itself with 0, 1, 2 or 255, without a signal or a sanitizer report, and
// leave its input alone and no temporary file behind; and when libtiff
// complains while decoding any page of the mutant, the tool must not claim
// success.
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"
#include "tiff_fixture.h"

namespace {

// FINEFAX_MUTANTS and FINEFAX_MUTANT_SEED make a longer or another run.
constexpr int kMutantsPerKind = 100;
constexpr unsigned kHangSeconds = 60;

enum class Kind { BitFlips, ByteRun, Truncation, ExtremeField };

std::string mutate(std::string bytes, Kind kind, std::mt19937* rng) {
  auto pick = [rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(*rng); };
  switch (kind) {
    case Kind::BitFlips:
      for (size_t i = 1 + pick(8); i > 0; --i) bytes[pick(bytes.size())] ^= static_cast<char>(1u << pick(8));
      break;
    case Kind::ByteRun: {
      const size_t at = pick(bytes.size());
      const size_t length = 1 + pick(64);
      const char fills[] = {'\0', '\xff', static_cast<char>(pick(256))};
      const char fill = fills[pick(3)];
      for (size_t i = at; i < bytes.size() && i < at + length; ++i) bytes[i] = fill;
      break;
    }
    case Kind::Truncation:
      bytes.resize(pick(bytes.size()));
      break;
    case Kind::ExtremeField: {
      const std::vector<DirectoryInfo> dirs = directories(bytes);
      if (dirs.empty()) break;
      const DirectoryInfo& dir = dirs[pick(dirs.size())];
      const uint32_t entry = dir.offset + 2 + static_cast<uint32_t>(pick(dir.tags.size())) * 12;
      const uint32_t extremes[] = {0,          1,          0xffff,     0x10000,
                                   0x7fffffff, 0x80000000, 0xffffffff, static_cast<uint32_t>(bytes.size())};
      const uint32_t value = extremes[pick(8)];
      switch (pick(3)) {
        case 0:  // the value, as a LONG
          bytes[entry + 2] = 4;
          bytes[entry + 3] = 0;
          patch32(&bytes, entry + 8, value);
          break;
        case 1:  // the count
          patch32(&bytes, entry + 4, value);
          break;
        default:  // the type
          bytes[entry + 2] = static_cast<char>(value & 0xff);
          bytes[entry + 3] = static_cast<char>(value >> 8 & 0xff);
          break;
      }
      break;
    }
  }
  return bytes;
}

// libtiff's own verdict on a file, independent of the tool: does it complain
// while decoding the rows of any page the tool would convert?
bool decodingComplained = false;
bool insideRow = false;

int noteMessage(TIFF*, void*, const char*, const char*, va_list) {
  if (insideRow) decodingComplained = true;
  return 1;
}

bool libtiffComplainsWhileDecoding(const std::string& path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, noteMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, noteMessage, nullptr);
  TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) return false;
  decodingComplained = false;
  int pages = 0;
  do {
    uint32_t width = 0, length = 0, subfile = 0;
    uint16_t bits = 1, samples = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if ((subfile & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) != 0) continue;
    ++pages;
    // Pages the tool refuses unread end its run with 1 anyway.
    const uint64_t rowBytes = (uint64_t{width} + 7) / 8;
    if (bits != 1 || samples != 1 || TIFFIsTiled(tif) || width == 0 || width > 65536 ||
        rowBytes * length > (uint64_t{256} << 20) || static_cast<uint64_t>(TIFFScanlineSize64(tif)) != rowBytes) {
      continue;
    }
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t r = 0; r < length && !decodingComplained; ++r) {
      insideRow = true;
      TIFFReadScanline(tif, row.data(), r, 0);
      insideRow = false;
    }
  } while (!decodingComplained && pages < 1000 && TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
  return decodingComplained;
}

TEST(MutantTest, RealFaxMutantsEndCleanly) {
  const char* const samples[] = {"form-normal.tif", "form-fine.tif", "blank-normal-rle.tif"};
  const Kind kinds[] = {Kind::BitFlips, Kind::ByteRun, Kind::Truncation, Kind::ExtremeField};
  const char* const kindNames[] = {"bitflips", "byterun", "truncation", "extremefield"};
  const char* seed = std::getenv("FINEFAX_MUTANT_SEED");
  const char* count = std::getenv("FINEFAX_MUTANTS");
  // A fixed seed: a failure names a mutant that can be made again.
  std::mt19937 rng(seed != nullptr ? static_cast<unsigned>(std::stoul(seed)) : 20261215u);
  const int perKind = count != nullptr ? std::stoi(count) : kMutantsPerKind;
  TempDir dir;
  RunLimits limits;
  limits.timeoutSeconds = kHangSeconds;
  int run = 0;
  for (size_t k = 0; k < 4; ++k) {
    for (int i = 0; i < perKind; ++i, ++run) {
      const std::string sample = samples[run % 3];
      const std::string original = readFile(std::string(FINEFAX_SAMPLES) + "/" + sample);
      const std::string bytes = mutate(original, kinds[k], &rng);
      const std::string name = std::string(kindNames[k]) + "-" + std::to_string(i) + "-" + sample;
      writeFile(dir.path(name), bytes);
      std::vector<std::string> args{name, "out.tif"};
      if (run % 2 == 1) args.insert(args.begin(), "-c");

      const RunResult r = runTool(args, dir.dir, limits);
      const bool complained = libtiffComplainsWhileDecoding(dir.path(name));
      const bool clean = (r.status == 0 || r.status == 1 || r.status == 2 || r.status == 255) &&
                         !(complained && r.status == 0) && r.err.find("Sanitizer") == std::string::npos &&
                         r.err.find("runtime error") == std::string::npos;
      if (!clean) {
        // Keep the mutant where a developer can replay it.
        writeFile(std::string(FINEFAX_BUILD_DIR) + "/" + name, bytes);
      }
      EXPECT_TRUE(clean) << name << (run % 2 ? " with -c" : "") << ": status " << r.status
                         << (complained ? " although libtiff complained while decoding" : "") << "\n"
                         << r.err.substr(0, 3000);
      EXPECT_EQ(readFile(dir.path(name)), bytes) << name;
      std::filesystem::remove(dir.path("out.tif"));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir), std::filesystem::directory_iterator()), 1)
          << name << ": a file left beside the output";
      std::filesystem::remove(dir.path(name));
    }
  }
}

}  // namespace
