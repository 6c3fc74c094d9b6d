file(REMOVE_RECURSE
  "CMakeFiles/make_seeds.dir/__/tests/image_fixture.cc.o"
  "CMakeFiles/make_seeds.dir/__/tests/image_fixture.cc.o.d"
  "CMakeFiles/make_seeds.dir/make_seeds.cc.o"
  "CMakeFiles/make_seeds.dir/make_seeds.cc.o.d"
  "make_seeds"
  "make_seeds.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/make_seeds.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
