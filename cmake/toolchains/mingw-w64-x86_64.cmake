# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (packages g++-mingw-w64-x86-64-posix
# and mingw-w64). The -posix compilers are the ones whose C++ library has std::thread and
# std::mutex; they stand on winpthread. The C++ runtime, libgcc and winpthread are linked
# statically, so the programs import no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_quorvant_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_quorvant_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_quorvant_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_quorvant_mingw}-windres)

# Libraries and headers come from the mingw tree only; programs run at build time are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${_quorvant_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine (tests/windows/run makes the private prefix they run in).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
