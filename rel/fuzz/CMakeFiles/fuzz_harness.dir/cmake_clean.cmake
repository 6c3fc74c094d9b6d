file(REMOVE_RECURSE
  "CMakeFiles/fuzz_harness.dir/fuzz_copy_pages.cc.o"
  "CMakeFiles/fuzz_harness.dir/fuzz_copy_pages.cc.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fuzz_harness.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
