# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The compiler's runtime (libgcc, libstdc++, winpthread) is linked in
# statically, so the programs need nothing but the system's own DLLs. Where
# wine is found, CTest runs the programs through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FILCABEX_MINGW_PREFIX x86_64-w64-mingw32)
# The posix flavour of the compiler: std::thread and std::mutex need it.
find_program(CMAKE_CXX_COMPILER NAMES ${FILCABEX_MINGW_PREFIX}-g++-posix ${FILCABEX_MINGW_PREFIX}-g++)
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "${FILCABEX_MINGW_PREFIX}-g++-posix not found (Debian: g++-mingw-w64-x86-64-posix)")
endif()
find_program(CMAKE_C_COMPILER NAMES ${FILCABEX_MINGW_PREFIX}-gcc-posix ${FILCABEX_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${FILCABEX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FILCABEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs the programs in a prefix of its own inside the build tree (or in
# the WINEPREFIX given when the build is configured), quietly.
find_program(FILCABEX_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(FILCABEX_WINE)
  if(DEFINED ENV{WINEPREFIX})
    set(FILCABEX_WINEPREFIX "$ENV{WINEPREFIX}")
  else()
    set(FILCABEX_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${FILCABEX_WINEPREFIX}" WINEDEBUG=-all ${FILCABEX_WINE})
endif()
