file(REMOVE_RECURSE
  "CMakeFiles/finefax.dir/src/main.cc.o"
  "CMakeFiles/finefax.dir/src/main.cc.o.d"
  "finefax"
  "finefax.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/finefax.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
