// For tests of pixel loops that have a vector form: the forms this machine
// can run, plain first, and a scope that runs one of them.
#ifndef FINEFAX_TESTS_LOOP_FORMS_H
#define FINEFAX_TESTS_LOOP_FORMS_H

#include <vector>

#include "image/simd.h"

class LoopForm {
 public:
  // true: the plain loops; false: the vector ones, listed where the CPU has them.
  static std::vector<bool> plainFirst() {
    std::vector<bool> forms = {true};
    forcePlainLoops(false);
    if (avx2Loops()) forms.push_back(false);
    return forms;
  }
  static const char* name(bool plain) { return plain ? "plain loops" : "AVX2 loops"; }
  explicit LoopForm(bool plain) { forcePlainLoops(plain); }
  ~LoopForm() { forcePlainLoops(false); }
  LoopForm(const LoopForm&) = delete;
  LoopForm& operator=(const LoopForm&) = delete;
};

#endif  // FINEFAX_TESTS_LOOP_FORMS_H
