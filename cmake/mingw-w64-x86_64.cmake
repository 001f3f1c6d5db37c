# Cross-builds the Windows x64 deliverables with Debian's mingw-w64 (g++-mingw-w64-x86-64,
# binutils-mingw-w64-x86-64): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# The POSIX thread flavour of the compiler gives the host's worker pool std::thread; the runtime
# is linked statically (see the top-level CMakeLists), so the files need no DLL beyond Windows'.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MSV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MSV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MSV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MSV_MINGW_PREFIX}-windres)
set(CMAKE_AR ${MSV_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MSV_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MSV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
