# CMake generated Testfile for 
# Source directory: /work/wt-photo/fuzz
# Build directory: /work/wt-photo/rel/fuzz
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[fuzz_seeds_make]=] "/usr/bin/cmake" "-E" "make_directory" "/work/wt-photo/rel/fuzz/seeds")
set_tests_properties([=[fuzz_seeds_make]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt-photo/fuzz/CMakeLists.txt;23;add_test;/work/wt-photo/fuzz/CMakeLists.txt;0;")
add_test([=[fuzz_seeds_write]=] "/work/wt-photo/rel/fuzz/make_seeds" "/work/wt-photo/rel/fuzz/seeds")
set_tests_properties([=[fuzz_seeds_write]=] PROPERTIES  DEPENDS "fuzz_seeds_make" FIXTURES_SETUP "seeds" _BACKTRACE_TRIPLES "/work/wt-photo/fuzz/CMakeLists.txt;25;add_test;/work/wt-photo/fuzz/CMakeLists.txt;0;")
add_test([=[fuzz_replay]=] "/work/wt-photo/rel/fuzz/finefax_replay" "/work/wt-photo/rel/fuzz/seeds" "/work/wt-photo/samples" "/work/wt-photo/fuzz/corpus" "/work/wt-photo/tests/crashers")
set_tests_properties([=[fuzz_replay]=] PROPERTIES  ENVIRONMENT "LSAN_OPTIONS=suppressions=/work/wt-photo/fuzz/lsan.supp" FIXTURES_REQUIRED "seeds" _BACKTRACE_TRIPLES "/work/wt-photo/fuzz/CMakeLists.txt;27;add_test;/work/wt-photo/fuzz/CMakeLists.txt;0;")
