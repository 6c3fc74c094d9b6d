# Empty dependencies file for finefax_core.
# This may be replaced when dependencies are built.
