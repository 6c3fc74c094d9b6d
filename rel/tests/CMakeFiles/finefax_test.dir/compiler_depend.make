# Empty compiler generated dependencies file for finefax_test.
# This may be replaced when dependencies are built.
