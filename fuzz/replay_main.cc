// Runs the fuzz target once on each file named, or on every file in each
// folder named, without libFuzzer: the seeds and the inputs that once broke
// the tool are replayed by the ordinary test suite, with any compiler.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void replay(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Diagnostics of the loop would drown the summary.
  if (std::freopen("/dev/null", "w", stderr) == nullptr) return 2;
  unsigned count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
        // A folder's README says what its inputs are; it is not one of them.
        if (entry.is_regular_file() && entry.path().extension() != ".md") {
          replay(entry.path());
          ++count;
        }
      }
    } else {
      replay(arg);
      ++count;
    }
  }
  std::printf("replayed %u inputs\n", count);
  return count > 0 ? 0 : 1;
}
