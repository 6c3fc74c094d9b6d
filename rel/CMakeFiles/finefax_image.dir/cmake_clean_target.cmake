file(REMOVE_RECURSE
  "libfinefax_image.a"
)
