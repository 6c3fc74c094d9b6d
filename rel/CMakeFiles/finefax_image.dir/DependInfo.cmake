
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-level/src/image/bilevel_dither.cc" "CMakeFiles/finefax_image.dir/src/image/bilevel_dither.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/bilevel_dither.cc.o.d"
  "/work/wt-level/src/image/bilevel_place.cc" "CMakeFiles/finefax_image.dir/src/image/bilevel_place.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/bilevel_place.cc.o.d"
  "/work/wt-level/src/image/bilevel_scale.cc" "CMakeFiles/finefax_image.dir/src/image/bilevel_scale.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/bilevel_scale.cc.o.d"
  "/work/wt-level/src/image/bilevel_turn.cc" "CMakeFiles/finefax_image.dir/src/image/bilevel_turn.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/bilevel_turn.cc.o.d"
  "/work/wt-level/src/image/bit_spans.cc" "CMakeFiles/finefax_image.dir/src/image/bit_spans.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/bit_spans.cc.o.d"
  "/work/wt-level/src/image/grey_binarize.cc" "CMakeFiles/finefax_image.dir/src/image/grey_binarize.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/grey_binarize.cc.o.d"
  "/work/wt-level/src/image/grey_photo.cc" "CMakeFiles/finefax_image.dir/src/image/grey_photo.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/grey_photo.cc.o.d"
  "/work/wt-level/src/image/grey_rows.cc" "CMakeFiles/finefax_image.dir/src/image/grey_rows.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/grey_rows.cc.o.d"
  "/work/wt-level/src/image/grey_scale.cc" "CMakeFiles/finefax_image.dir/src/image/grey_scale.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/grey_scale.cc.o.d"
  "/work/wt-level/src/image/grey_tiles.cc" "CMakeFiles/finefax_image.dir/src/image/grey_tiles.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/grey_tiles.cc.o.d"
  "/work/wt-level/src/image/grey_turn.cc" "CMakeFiles/finefax_image.dir/src/image/grey_turn.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/grey_turn.cc.o.d"
  "/work/wt-level/src/image/group3_cost.cc" "CMakeFiles/finefax_image.dir/src/image/group3_cost.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/group3_cost.cc.o.d"
  "/work/wt-level/src/image/page_cleanup.cc" "CMakeFiles/finefax_image.dir/src/image/page_cleanup.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/page_cleanup.cc.o.d"
  "/work/wt-level/src/image/row_modes.cc" "CMakeFiles/finefax_image.dir/src/image/row_modes.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/row_modes.cc.o.d"
  "/work/wt-level/src/image/simd.cc" "CMakeFiles/finefax_image.dir/src/image/simd.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/simd.cc.o.d"
  "/work/wt-level/src/image/two_level.cc" "CMakeFiles/finefax_image.dir/src/image/two_level.cc.o" "gcc" "CMakeFiles/finefax_image.dir/src/image/two_level.cc.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
