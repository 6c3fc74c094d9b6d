file(REMOVE_RECURSE
  "CMakeFiles/cli_support.dir/cli_support.cc.o"
  "CMakeFiles/cli_support.dir/cli_support.cc.o.d"
  "libcli_support.a"
  "libcli_support.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/cli_support.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
