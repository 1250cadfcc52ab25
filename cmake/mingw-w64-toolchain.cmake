# Cross-compiling the Windows x64 programs with mingw-w64. The -posix
# variant of the compiler is named on purpose: the default one is built
# with the win32 thread model and has no std::thread or std::mutex.
# SYNC_WINDOWS_PREFIXES lists the cross-built libraries' prefixes
# (scripts/windows-deps); they are searched like the compiler's own root,
# and nothing of the build machine's is.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SYNC_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SYNC_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SYNC_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${SYNC_MINGW_HOST}-windres)
set(CMAKE_AR ${SYNC_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${SYNC_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SYNC_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${SYNC_MINGW_HOST} ${SYNC_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
