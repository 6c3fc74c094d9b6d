# CMake generated Testfile for 
# Source directory: /work/wt-level
# Build directory: /work/wt-level/rel
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("tests")
subdirs("fuzz")
