# Empty dependencies file for finefax_image.
# This may be replaced when dependencies are built.
