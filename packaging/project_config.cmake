# Read by cpack once per generator: the .deb is made of the program and its Debian forms
# of the files (see packaging/CMakeLists.txt); the .tar.gz, of a plain install.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL program completions debian)
endif()
