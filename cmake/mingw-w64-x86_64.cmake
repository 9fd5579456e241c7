# Cross build for 64-bit Windows with Debian's MinGW-w64 (packages g++-mingw-w64-x86-64-posix
# and mingw-w64-x86-64-dev): the compilers with POSIX threads, which std::thread and Qt need.
#
#   cmake -S . -B build-windows -G Ninja \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH=<Qt kit>
#
# scripts/windows.sh does this with a Qt kit for x86_64-w64-mingw32 (docs/windows.md).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tk4_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tk4_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tk4_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tk4_mingw}-windres)

# Libraries and headers only from the MinGW tree and the Qt kit (CMAKE_PREFIX_PATH), programs
# (moc, rcc, uic of the kit's host tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${tk4_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and helpers run under Wine (CTest, try_run).
find_program(TK4_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TK4_WINE64 AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TK4_WINE64})
endif()
