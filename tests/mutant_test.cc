// Mutants of the real fax samples: bit flips, runs of bytes, truncations and
// directory fields set to extreme values. Whatever arrives, the tool must end
// by itself with 0, 1 or 255, without a signal or a sanitizer report, and
// leave its input alone.
#include <cstdlib>
#include <filesystem>
#include <random>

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
      const bool clean = (r.status == 0 || r.status == 1 || r.status == 255) &&
                         r.err.find("Sanitizer") == std::string::npos &&
                         r.err.find("runtime error") == std::string::npos;
      if (!clean) {
        // Keep the mutant where a developer can replay it.
        writeFile(std::string(FINEFAX_BUILD_DIR) + "/" + name, bytes);
      }
      EXPECT_TRUE(clean) << name << (run % 2 ? " with -c" : "") << ": status " << r.status << "\n"
                         << r.err.substr(0, 3000);
      EXPECT_EQ(readFile(dir.path(name)), bytes) << name;
      std::filesystem::remove(dir.path("out.tif"));
      std::filesystem::remove(dir.path(name));
    }
  }
}

}  // namespace
