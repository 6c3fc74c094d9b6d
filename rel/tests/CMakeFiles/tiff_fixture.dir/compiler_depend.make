# Empty compiler generated dependencies file for tiff_fixture.
# This may be replaced when dependencies are built.
