file(REMOVE_RECURSE
  "CMakeFiles/gzipped_docs"
  "changelog.gz"
  "finefax.1.gz"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/gzipped_docs.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
