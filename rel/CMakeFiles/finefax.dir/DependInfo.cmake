
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-level/src/main.cc" "CMakeFiles/finefax.dir/src/main.cc.o" "gcc" "CMakeFiles/finefax.dir/src/main.cc.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt-level/rel/CMakeFiles/finefax_core.dir/DependInfo.cmake"
  "/work/wt-level/rel/CMakeFiles/finefax_image.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
