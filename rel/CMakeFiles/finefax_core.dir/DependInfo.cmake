
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-level/src/files/cleanup_registry.cc" "CMakeFiles/finefax_core.dir/src/files/cleanup_registry.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/files/cleanup_registry.cc.o.d"
  "/work/wt-level/src/files/input_file.cc" "CMakeFiles/finefax_core.dir/src/files/input_file.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/files/input_file.cc.o.d"
  "/work/wt-level/src/files/null_output.cc" "CMakeFiles/finefax_core.dir/src/files/null_output.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/files/null_output.cc.o.d"
  "/work/wt-level/src/files/output_file.cc" "CMakeFiles/finefax_core.dir/src/files/output_file.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/files/output_file.cc.o.d"
  "/work/wt-level/src/files/private_file.cc" "CMakeFiles/finefax_core.dir/src/files/private_file.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/files/private_file.cc.o.d"
  "/work/wt-level/src/files/tiff_client_io.cc" "CMakeFiles/finefax_core.dir/src/files/tiff_client_io.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/files/tiff_client_io.cc.o.d"
  "/work/wt-level/src/pages/clean_fitted.cc" "CMakeFiles/finefax_core.dir/src/pages/clean_fitted.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/clean_fitted.cc.o.d"
  "/work/wt-level/src/pages/copy_pages.cc" "CMakeFiles/finefax_core.dir/src/pages/copy_pages.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/copy_pages.cc.o.d"
  "/work/wt-level/src/pages/data_budget.cc" "CMakeFiles/finefax_core.dir/src/pages/data_budget.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/data_budget.cc.o.d"
  "/work/wt-level/src/pages/diagnostics.cc" "CMakeFiles/finefax_core.dir/src/pages/diagnostics.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/diagnostics.cc.o.d"
  "/work/wt-level/src/pages/directory_check.cc" "CMakeFiles/finefax_core.dir/src/pages/directory_check.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/directory_check.cc.o.d"
  "/work/wt-level/src/pages/fit_page.cc" "CMakeFiles/finefax_core.dir/src/pages/fit_page.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/fit_page.cc.o.d"
  "/work/wt-level/src/pages/grey_page.cc" "CMakeFiles/finefax_core.dir/src/pages/grey_page.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/grey_page.cc.o.d"
  "/work/wt-level/src/pages/page_fields.cc" "CMakeFiles/finefax_core.dir/src/pages/page_fields.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/page_fields.cc.o.d"
  "/work/wt-level/src/pages/read_grey.cc" "CMakeFiles/finefax_core.dir/src/pages/read_grey.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/read_grey.cc.o.d"
  "/work/wt-level/src/pages/read_page.cc" "CMakeFiles/finefax_core.dir/src/pages/read_page.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/read_page.cc.o.d"
  "/work/wt-level/src/pages/row_probe.cc" "CMakeFiles/finefax_core.dir/src/pages/row_probe.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/row_probe.cc.o.d"
  "/work/wt-level/src/pages/sample_form.cc" "CMakeFiles/finefax_core.dir/src/pages/sample_form.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/sample_form.cc.o.d"
  "/work/wt-level/src/pages/strip_audit.cc" "CMakeFiles/finefax_core.dir/src/pages/strip_audit.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/pages/strip_audit.cc.o.d"
  "/work/wt-level/src/sources/jpeg_decode.cc" "CMakeFiles/finefax_core.dir/src/sources/jpeg_decode.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/sources/jpeg_decode.cc.o.d"
  "/work/wt-level/src/sources/jpeg_source.cc" "CMakeFiles/finefax_core.dir/src/sources/jpeg_source.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/sources/jpeg_source.cc.o.d"
  "/work/wt-level/src/sources/open_source.cc" "CMakeFiles/finefax_core.dir/src/sources/open_source.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/sources/open_source.cc.o.d"
  "/work/wt-level/src/sources/pdf_render.cc" "CMakeFiles/finefax_core.dir/src/sources/pdf_render.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/sources/pdf_render.cc.o.d"
  "/work/wt-level/src/sources/pdf_source.cc" "CMakeFiles/finefax_core.dir/src/sources/pdf_source.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/sources/pdf_source.cc.o.d"
  "/work/wt-level/src/sources/png_decode.cc" "CMakeFiles/finefax_core.dir/src/sources/png_decode.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/sources/png_decode.cc.o.d"
  "/work/wt-level/src/sources/png_source.cc" "CMakeFiles/finefax_core.dir/src/sources/png_source.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/sources/png_source.cc.o.d"
  "/work/wt-level/src/sources/sniff.cc" "CMakeFiles/finefax_core.dir/src/sources/sniff.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/sources/sniff.cc.o.d"
  "/work/wt-level/src/sources/source_pages.cc" "CMakeFiles/finefax_core.dir/src/sources/source_pages.cc.o" "gcc" "CMakeFiles/finefax_core.dir/src/sources/source_pages.cc.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt-level/rel/CMakeFiles/finefax_image.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
