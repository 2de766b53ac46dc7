# Cross-compiling for 64-bit Windows against the static libraries scripts/windows-deps builds
# from Debian's sources. Give it the folder that script prints:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-deps.cmake \
#         -DTARNWICK_WINDOWS_DEPS="$(scripts/windows-deps --print-prefix)" ...
# (or set the environment variable TARNWICK_WINDOWS_DEPS). Everything links statically.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

if(NOT TARNWICK_WINDOWS_DEPS AND DEFINED ENV{TARNWICK_WINDOWS_DEPS})
  set(TARNWICK_WINDOWS_DEPS $ENV{TARNWICK_WINDOWS_DEPS})
endif()
if(NOT TARNWICK_WINDOWS_DEPS OR NOT EXISTS "${TARNWICK_WINDOWS_DEPS}/versions.txt")
  message(FATAL_ERROR "TARNWICK_WINDOWS_DEPS must name the folder scripts/windows-deps prints "
    "(given: '${TARNWICK_WINDOWS_DEPS}')")
endif()
# The checks CMake compiles in projects of their own read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNWICK_WINDOWS_DEPS)

# The prefix first, then MinGW's own folder (its libz.dll.a never gets a say: see below).
set(CMAKE_FIND_ROOT_PATH ${TARNWICK_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_PREFIX_PATH ${TARNWICK_WINDOWS_DEPS})
# The host's wx-config would describe the GTK build.
set(wxWidgets_CONFIG_EXECUTABLE ${TARNWICK_WINDOWS_DEPS}/bin/wx-config)
# pkg-config reads the prefix's files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${TARNWICK_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Static archives only. CMake's Windows platform files set the library suffixes after this file
# is read, so the setting lives in a file read at the end of project().
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static.cmake)

# One file to copy or run: the C++ runtime and threads linked in, no MinGW DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
