# Empty dependencies file for finefax_replay.
# This may be replaced when dependencies are built.
