file(REMOVE_RECURSE
  "libcli_support.a"
)
