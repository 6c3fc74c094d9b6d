// Which form of the pixel loops that have a vector form runs. The plain
// loops are the rule and every vector form gives their bytes exactly; AVX2
// (not in every x86-64 CPU, unlike SSE2) runs only where the CPU says it has
// it, asked once at run time, so one binary serves every machine.
#ifndef FINEFAX_IMAGE_SIMD_H
#define FINEFAX_IMAGE_SIMD_H

#if defined(__x86_64__) || defined(__i386__)
#define FINEFAX_HAVE_AVX2_CODE 1
#else
#define FINEFAX_HAVE_AVX2_CODE 0
#endif

// True when the AVX2 loops run: the CPU has AVX2, FINEFAX_PLAIN_LOOPS is not
// set in the environment (an operator's way round a CPU that misreports),
// and forcePlainLoops(true) is not in force.
bool avx2Loops();

// Runs the plain loops whatever the CPU (true), or the CPU's choice again
// (false): for tests that compare both forms.
void forcePlainLoops(bool plain);

#endif  // FINEFAX_IMAGE_SIMD_H
