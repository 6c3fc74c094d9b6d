# Empty compiler generated dependencies file for fax_call_test.
# This may be replaced when dependencies are built.
