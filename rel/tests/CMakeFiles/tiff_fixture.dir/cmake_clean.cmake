file(REMOVE_RECURSE
  "CMakeFiles/tiff_fixture.dir/pdf_fixture.cc.o"
  "CMakeFiles/tiff_fixture.dir/pdf_fixture.cc.o.d"
  "CMakeFiles/tiff_fixture.dir/run_tool.cc.o"
  "CMakeFiles/tiff_fixture.dir/run_tool.cc.o.d"
  "CMakeFiles/tiff_fixture.dir/tiff_fixture.cc.o"
  "CMakeFiles/tiff_fixture.dir/tiff_fixture.cc.o.d"
  "libtiff_fixture.a"
  "libtiff_fixture.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tiff_fixture.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
