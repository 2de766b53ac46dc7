# Read at the end of project() (CMAKE_PROJECT_INCLUDE, set by mingw-w64-deps.cmake): by then
# CMake's Windows platform files have set the library suffixes, and MinGW's folder has import
# libraries (libz.dll.a) beside the static ones.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
