# CMake generated Testfile for 
# Source directory: /work/wt-level/fuzz
# Build directory: /work/wt-level/rel/fuzz
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[fuzz_seeds_make]=] "/usr/bin/cmake" "-E" "make_directory" "/work/wt-level/rel/fuzz/seeds")
set_tests_properties([=[fuzz_seeds_make]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt-level/fuzz/CMakeLists.txt;23;add_test;/work/wt-level/fuzz/CMakeLists.txt;0;")
add_test([=[fuzz_seeds_write]=] "/work/wt-level/rel/fuzz/make_seeds" "/work/wt-level/rel/fuzz/seeds")
set_tests_properties([=[fuzz_seeds_write]=] PROPERTIES  DEPENDS "fuzz_seeds_make" FIXTURES_SETUP "seeds" _BACKTRACE_TRIPLES "/work/wt-level/fuzz/CMakeLists.txt;25;add_test;/work/wt-level/fuzz/CMakeLists.txt;0;")
add_test([=[fuzz_replay]=] "/work/wt-level/rel/fuzz/finefax_replay" "/work/wt-level/rel/fuzz/seeds" "/work/wt-level/samples" "/work/wt-level/fuzz/corpus" "/work/wt-level/tests/crashers")
set_tests_properties([=[fuzz_replay]=] PROPERTIES  ENVIRONMENT "LSAN_OPTIONS=suppressions=/work/wt-level/fuzz/lsan.supp" FIXTURES_REQUIRED "seeds" _BACKTRACE_TRIPLES "/work/wt-level/fuzz/CMakeLists.txt;27;add_test;/work/wt-level/fuzz/CMakeLists.txt;0;")
