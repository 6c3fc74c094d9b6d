
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-level/tests/bilevel_test.cc" "tests/CMakeFiles/finefax_test.dir/bilevel_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/bilevel_test.cc.o.d"
  "/work/wt-level/tests/bit_spans_test.cc" "tests/CMakeFiles/finefax_test.dir/bit_spans_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/bit_spans_test.cc.o.d"
  "/work/wt-level/tests/check_test.cc" "tests/CMakeFiles/finefax_test.dir/check_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/check_test.cc.o.d"
  "/work/wt-level/tests/cli_test.cc" "tests/CMakeFiles/finefax_test.dir/cli_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/cli_test.cc.o.d"
  "/work/wt-level/tests/conversion_test.cc" "tests/CMakeFiles/finefax_test.dir/conversion_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/conversion_test.cc.o.d"
  "/work/wt-level/tests/data_budget_test.cc" "tests/CMakeFiles/finefax_test.dir/data_budget_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/data_budget_test.cc.o.d"
  "/work/wt-level/tests/diagnostics_test.cc" "tests/CMakeFiles/finefax_test.dir/diagnostics_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/diagnostics_test.cc.o.d"
  "/work/wt-level/tests/directory_check_test.cc" "tests/CMakeFiles/finefax_test.dir/directory_check_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/directory_check_test.cc.o.d"
  "/work/wt-level/tests/fit_page_test.cc" "tests/CMakeFiles/finefax_test.dir/fit_page_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/fit_page_test.cc.o.d"
  "/work/wt-level/tests/fit_test.cc" "tests/CMakeFiles/finefax_test.dir/fit_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/fit_test.cc.o.d"
  "/work/wt-level/tests/grey_read_test.cc" "tests/CMakeFiles/finefax_test.dir/grey_read_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/grey_read_test.cc.o.d"
  "/work/wt-level/tests/grey_test.cc" "tests/CMakeFiles/finefax_test.dir/grey_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/grey_test.cc.o.d"
  "/work/wt-level/tests/hostile_input_test.cc" "tests/CMakeFiles/finefax_test.dir/hostile_input_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/hostile_input_test.cc.o.d"
  "/work/wt-level/tests/image_fixture.cc" "tests/CMakeFiles/finefax_test.dir/image_fixture.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/image_fixture.cc.o.d"
  "/work/wt-level/tests/image_source_test.cc" "tests/CMakeFiles/finefax_test.dir/image_source_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/image_source_test.cc.o.d"
  "/work/wt-level/tests/mutant_test.cc" "tests/CMakeFiles/finefax_test.dir/mutant_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/mutant_test.cc.o.d"
  "/work/wt-level/tests/output_file_test.cc" "tests/CMakeFiles/finefax_test.dir/output_file_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/output_file_test.cc.o.d"
  "/work/wt-level/tests/page_cleanup_test.cc" "tests/CMakeFiles/finefax_test.dir/page_cleanup_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/page_cleanup_test.cc.o.d"
  "/work/wt-level/tests/pdf_source_test.cc" "tests/CMakeFiles/finefax_test.dir/pdf_source_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/pdf_source_test.cc.o.d"
  "/work/wt-level/tests/private_file_test.cc" "tests/CMakeFiles/finefax_test.dir/private_file_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/private_file_test.cc.o.d"
  "/work/wt-level/tests/read_page_test.cc" "tests/CMakeFiles/finefax_test.dir/read_page_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/read_page_test.cc.o.d"
  "/work/wt-level/tests/row_modes_test.cc" "tests/CMakeFiles/finefax_test.dir/row_modes_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/row_modes_test.cc.o.d"
  "/work/wt-level/tests/row_probe_test.cc" "tests/CMakeFiles/finefax_test.dir/row_probe_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/row_probe_test.cc.o.d"
  "/work/wt-level/tests/source_pages_test.cc" "tests/CMakeFiles/finefax_test.dir/source_pages_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/source_pages_test.cc.o.d"
  "/work/wt-level/tests/stream_test.cc" "tests/CMakeFiles/finefax_test.dir/stream_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/stream_test.cc.o.d"
  "/work/wt-level/tests/two_level_test.cc" "tests/CMakeFiles/finefax_test.dir/two_level_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/two_level_test.cc.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt-level/rel/CMakeFiles/finefax_core.dir/DependInfo.cmake"
  "/work/wt-level/rel/tests/CMakeFiles/cli_support.dir/DependInfo.cmake"
  "/work/wt-level/rel/CMakeFiles/finefax_image.dir/DependInfo.cmake"
  "/work/wt-level/rel/tests/CMakeFiles/tiff_fixture.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
