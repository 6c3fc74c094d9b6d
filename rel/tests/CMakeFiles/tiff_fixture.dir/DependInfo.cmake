
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-level/tests/pdf_fixture.cc" "tests/CMakeFiles/tiff_fixture.dir/pdf_fixture.cc.o" "gcc" "tests/CMakeFiles/tiff_fixture.dir/pdf_fixture.cc.o.d"
  "/work/wt-level/tests/run_tool.cc" "tests/CMakeFiles/tiff_fixture.dir/run_tool.cc.o" "gcc" "tests/CMakeFiles/tiff_fixture.dir/run_tool.cc.o.d"
  "/work/wt-level/tests/tiff_fixture.cc" "tests/CMakeFiles/tiff_fixture.dir/tiff_fixture.cc.o" "gcc" "tests/CMakeFiles/tiff_fixture.dir/tiff_fixture.cc.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
