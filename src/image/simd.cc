// Which loops run (simd.h).
#include "image/simd.h"

#include <cstdlib>

namespace {

bool forcedPlain = false;

bool cpuAvx2() {
#if FINEFAX_HAVE_AVX2_CODE
  // Asked once: the answer does not change during a run.
  static const bool has = __builtin_cpu_supports("avx2") && std::getenv("FINEFAX_PLAIN_LOOPS") == nullptr;
  return has;
#else
  return false;
#endif
}

}  // namespace

bool avx2Loops() { return !forcedPlain && cpuAvx2(); }

void forcePlainLoops(bool plain) { forcedPlain = plain; }
