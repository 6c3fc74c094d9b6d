file(REMOVE_RECURSE
  "libfinefax_core.a"
)
