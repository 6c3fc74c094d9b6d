# CMake generated Testfile for 
# Source directory: /work/wt-level/tests
# Build directory: /work/wt-level/rel/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt-level/rel/tests/finefax_test[1]_include.cmake")
include("/work/wt-level/rel/tests/fax_call_test[1]_include.cmake")
add_test([=[man_page_lint]=] "sh" "-c" "out=\$(groff -man -ww -z \"\$1\" 2>&1) && test -z \"\$out\" || { echo \"\$out\"; exit 1; }" "lint" "/work/wt-level/docs/finefax.1")
set_tests_properties([=[man_page_lint]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt-level/tests/CMakeLists.txt;49;add_test;/work/wt-level/tests/CMakeLists.txt;0;")
add_test([=[install_into_prefix]=] "sh" "-c" "rm -rf \"\$2\" && \"\$1\" --install \"\$3\" --prefix \"\$2\" >/dev/null &&
                        \"\$2/bin/finefax\" --version && man -l \"\$2/share/man/man1/finefax.1.gz\" | grep -q 'FINEFAX(1)'" "install" "/usr/bin/cmake" "/work/wt-level/rel/tests/install-test" "/work/wt-level/rel")
set_tests_properties([=[install_into_prefix]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt-level/tests/CMakeLists.txt;55;add_test;/work/wt-level/tests/CMakeLists.txt;0;")
add_test([=[readme_batch_example]=] "bash" "/work/wt-level/tests/batch_example_test.sh" "/work/wt-level/rel/finefax" "/work/wt-level/README.md" "/work/wt-level/samples")
set_tests_properties([=[readme_batch_example]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt-level/tests/CMakeLists.txt;61;add_test;/work/wt-level/tests/CMakeLists.txt;0;")
