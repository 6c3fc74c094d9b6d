# Empty dependencies file for make_seeds.
# This may be replaced when dependencies are built.
