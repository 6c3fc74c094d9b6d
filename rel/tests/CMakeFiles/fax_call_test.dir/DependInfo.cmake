
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-level/tests/fax_call.cc" "tests/CMakeFiles/fax_call_test.dir/fax_call.cc.o" "gcc" "tests/CMakeFiles/fax_call_test.dir/fax_call.cc.o.d"
  "/work/wt-level/tests/fax_call_test.cc" "tests/CMakeFiles/fax_call_test.dir/fax_call_test.cc.o" "gcc" "tests/CMakeFiles/fax_call_test.dir/fax_call_test.cc.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt-level/rel/tests/CMakeFiles/cli_support.dir/DependInfo.cmake"
  "/work/wt-level/rel/tests/CMakeFiles/tiff_fixture.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
