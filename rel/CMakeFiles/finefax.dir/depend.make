# Empty dependencies file for finefax.
# This may be replaced when dependencies are built.
