file(REMOVE_RECURSE
  "libtiff_fixture.a"
)
