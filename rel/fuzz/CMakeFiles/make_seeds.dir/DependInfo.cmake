
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-level/tests/image_fixture.cc" "fuzz/CMakeFiles/make_seeds.dir/__/tests/image_fixture.cc.o" "gcc" "fuzz/CMakeFiles/make_seeds.dir/__/tests/image_fixture.cc.o.d"
  "/work/wt-level/fuzz/make_seeds.cc" "fuzz/CMakeFiles/make_seeds.dir/make_seeds.cc.o" "gcc" "fuzz/CMakeFiles/make_seeds.dir/make_seeds.cc.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt-level/rel/tests/CMakeFiles/tiff_fixture.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
