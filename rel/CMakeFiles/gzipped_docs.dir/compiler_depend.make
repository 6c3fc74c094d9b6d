# Empty custom commands generated dependencies file for gzipped_docs.
# This may be replaced when dependencies are built.
