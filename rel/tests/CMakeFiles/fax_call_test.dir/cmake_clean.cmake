file(REMOVE_RECURSE
  "CMakeFiles/fax_call_test.dir/fax_call.cc.o"
  "CMakeFiles/fax_call_test.dir/fax_call.cc.o.d"
  "CMakeFiles/fax_call_test.dir/fax_call_test.cc.o"
  "CMakeFiles/fax_call_test.dir/fax_call_test.cc.o.d"
  "fax_call_test"
  "fax_call_test.pdb"
  "fax_call_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fax_call_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
