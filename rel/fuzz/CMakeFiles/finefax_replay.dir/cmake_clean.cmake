file(REMOVE_RECURSE
  "CMakeFiles/finefax_replay.dir/replay_main.cc.o"
  "CMakeFiles/finefax_replay.dir/replay_main.cc.o.d"
  "finefax_replay"
  "finefax_replay.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/finefax_replay.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
