# Empty dependencies file for cli_support.
# This may be replaced when dependencies are built.
