# Empty compiler generated dependencies file for fuzz_harness.
# This may be replaced when dependencies are built.
