
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-photo/tests/bilevel_test.cc" "tests/CMakeFiles/finefax_test.dir/bilevel_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/bilevel_test.cc.o.d"
  "/work/wt-photo/tests/bit_spans_test.cc" "tests/CMakeFiles/finefax_test.dir/bit_spans_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/bit_spans_test.cc.o.d"
  "/work/wt-photo/tests/check_test.cc" "tests/CMakeFiles/finefax_test.dir/check_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/check_test.cc.o.d"
  "/work/wt-photo/tests/cli_test.cc" "tests/CMakeFiles/finefax_test.dir/cli_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/cli_test.cc.o.d"
  "/work/wt-photo/tests/conversion_test.cc" "tests/CMakeFiles/finefax_test.dir/conversion_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/conversion_test.cc.o.d"
  "/work/wt-photo/tests/data_budget_test.cc" "tests/CMakeFiles/finefax_test.dir/data_budget_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/data_budget_test.cc.o.d"
  "/work/wt-photo/tests/diagnostics_test.cc" "tests/CMakeFiles/finefax_test.dir/diagnostics_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/diagnostics_test.cc.o.d"
  "/work/wt-photo/tests/directory_check_test.cc" "tests/CMakeFiles/finefax_test.dir/directory_check_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/directory_check_test.cc.o.d"
  "/work/wt-photo/tests/fit_page_test.cc" "tests/CMakeFiles/finefax_test.dir/fit_page_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/fit_page_test.cc.o.d"
  "/work/wt-photo/tests/fit_test.cc" "tests/CMakeFiles/finefax_test.dir/fit_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/fit_test.cc.o.d"
  "/work/wt-photo/tests/grey_read_test.cc" "tests/CMakeFiles/finefax_test.dir/grey_read_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/grey_read_test.cc.o.d"
  "/work/wt-photo/tests/grey_test.cc" "tests/CMakeFiles/finefax_test.dir/grey_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/grey_test.cc.o.d"
  "/work/wt-photo/tests/hostile_input_test.cc" "tests/CMakeFiles/finefax_test.dir/hostile_input_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/hostile_input_test.cc.o.d"
  "/work/wt-photo/tests/image_fixture.cc" "tests/CMakeFiles/finefax_test.dir/image_fixture.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/image_fixture.cc.o.d"
  "/work/wt-photo/tests/image_source_test.cc" "tests/CMakeFiles/finefax_test.dir/image_source_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/image_source_test.cc.o.d"
  "/work/wt-photo/tests/mutant_test.cc" "tests/CMakeFiles/finefax_test.dir/mutant_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/mutant_test.cc.o.d"
  "/work/wt-photo/tests/output_file_test.cc" "tests/CMakeFiles/finefax_test.dir/output_file_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/output_file_test.cc.o.d"
  "/work/wt-photo/tests/page_cleanup_test.cc" "tests/CMakeFiles/finefax_test.dir/page_cleanup_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/page_cleanup_test.cc.o.d"
  "/work/wt-photo/tests/pdf_source_test.cc" "tests/CMakeFiles/finefax_test.dir/pdf_source_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/pdf_source_test.cc.o.d"
  "/work/wt-photo/tests/private_file_test.cc" "tests/CMakeFiles/finefax_test.dir/private_file_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/private_file_test.cc.o.d"
  "/work/wt-photo/tests/read_page_test.cc" "tests/CMakeFiles/finefax_test.dir/read_page_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/read_page_test.cc.o.d"
  "/work/wt-photo/tests/row_modes_test.cc" "tests/CMakeFiles/finefax_test.dir/row_modes_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/row_modes_test.cc.o.d"
  "/work/wt-photo/tests/row_probe_test.cc" "tests/CMakeFiles/finefax_test.dir/row_probe_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/row_probe_test.cc.o.d"
  "/work/wt-photo/tests/source_pages_test.cc" "tests/CMakeFiles/finefax_test.dir/source_pages_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/source_pages_test.cc.o.d"
  "/work/wt-photo/tests/stream_test.cc" "tests/CMakeFiles/finefax_test.dir/stream_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/stream_test.cc.o.d"
  "/work/wt-photo/tests/two_level_test.cc" "tests/CMakeFiles/finefax_test.dir/two_level_test.cc.o" "gcc" "tests/CMakeFiles/finefax_test.dir/two_level_test.cc.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt-photo/rel/CMakeFiles/finefax_core.dir/DependInfo.cmake"
  "/work/wt-photo/rel/tests/CMakeFiles/cli_support.dir/DependInfo.cmake"
  "/work/wt-photo/rel/CMakeFiles/finefax_image.dir/DependInfo.cmake"
  "/work/wt-photo/rel/tests/CMakeFiles/tiff_fixture.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
