# Compiler flags shared by every target of the project. The suite builds
# with SYNC_WERROR, so a new warning fails it.
option(SYNC_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wno-unused-parameter $<$<COMPILE_LANGUAGE:CXX>:-Wshadow>)
if(SYNC_WERROR)
  add_compile_options(-Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 warns on valid std::expected/std::optional code at -O2.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
endif()

# A sanitizer finding ends the program: a report that lets the run go on
# passes a test or a fuzz run unnoticed.
if(SYNC_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(SYNC_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SYNC_FUZZ needs clang 16 or later: configure with CC=clang-16 CXX=clang++-16")
  endif()
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    # libstdc++'s <expected> asks for the C++20 concepts level that clang
    # announces only from 19, though clang 16 already implements what it
    # needs (conditionally trivial special members).
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-U__cpp_concepts> $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
  endif()
  # Instrument everything for coverage; only the fuzz targets link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Pointers in the programs' data are adjusted by the loader at every start
# (position-independent executables). Packed, that table is a fraction of
# its size and applied with fewer page touches; the C library announces
# support for it, so a loader without it refuses the program plainly.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" SYNC_LINKER_PACKS_RELOCATIONS)
if(SYNC_LINKER_PACKS_RELOCATIONS)
  add_link_options(LINKER:-z,pack-relative-relocs)
endif()
