# QuickJS is not packaged in this distribution release; its source package
# from the next release is fetched at configure time, checked against a
# pinned digest, and built as a plain C library. Nothing of it is committed.
set(QUICKJS_VERSION "2025.04.26")
set(QUICKJS_TARBALL "quickjs_${QUICKJS_VERSION}.orig.tar.xz")
set(QUICKJS_SHA256 "ec81da5b3249ed648dbc7df4a1654988910e66a118d9b71cb63534216efcfbbe")
set(SYNC_DOWNLOAD_CACHE "${CMAKE_BINARY_DIR}/_deps" CACHE PATH
    "Where fetched third-party sources are cached")

set(QUICKJS_SOURCE_DIR "${SYNC_DOWNLOAD_CACHE}/quickjs-${QUICKJS_VERSION}")
if(NOT EXISTS "${QUICKJS_SOURCE_DIR}/quickjs.c")
  execute_process(
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cmake/fetch-quickjs.sh
            ${SYNC_DOWNLOAD_CACHE} ${QUICKJS_TARBALL} ${QUICKJS_SHA256}
    RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "QuickJS ${QUICKJS_VERSION} could not be fetched or verified (see the message above)")
  endif()
  file(ARCHIVE_EXTRACT INPUT "${SYNC_DOWNLOAD_CACHE}/${QUICKJS_TARBALL}"
       DESTINATION "${SYNC_DOWNLOAD_CACHE}")
  if(NOT EXISTS "${QUICKJS_SOURCE_DIR}/quickjs.c")
    message(FATAL_ERROR "QuickJS: ${QUICKJS_TARBALL} did not unpack to ${QUICKJS_SOURCE_DIR}")
  endif()
endif()

# The engine is built from a copy in the build tree, with its count of
# leading zero bits defined for zero: the BigInt text conversion asks for
# the count of a zero top limb, which the compiler builtins leave undefined
# (clang turns it into a huge allocation).
set(QUICKJS_BUILD_SOURCE_DIR "${CMAKE_BINARY_DIR}/quickjs-src")
file(GLOB quickjs_files "${QUICKJS_SOURCE_DIR}/*.c" "${QUICKJS_SOURCE_DIR}/*.h" "${QUICKJS_SOURCE_DIR}/*.js")
list(FILTER quickjs_files EXCLUDE REGEX "/cutils\\.h$")
file(COPY ${quickjs_files} DESTINATION "${QUICKJS_BUILD_SOURCE_DIR}")
file(READ "${QUICKJS_SOURCE_DIR}/cutils.h" quickjs_cutils)
set(quickjs_patched "${quickjs_cutils}")
string(REPLACE "return __builtin_clz(a);" "return a ? __builtin_clz(a) : 32;" quickjs_patched "${quickjs_patched}")
string(REPLACE "return __builtin_clzll(a);" "return a ? __builtin_clzll(a) : 64;" quickjs_patched "${quickjs_patched}")
if(quickjs_patched STREQUAL quickjs_cutils)
  message(FATAL_ERROR "QuickJS: cutils.h no longer has the leading-zero count this build corrects")
endif()
set(quickjs_written "")
if(EXISTS "${QUICKJS_BUILD_SOURCE_DIR}/cutils.h")
  file(READ "${QUICKJS_BUILD_SOURCE_DIR}/cutils.h" quickjs_written)
endif()
if(NOT quickjs_written STREQUAL quickjs_patched)  # unchanged: no rebuild
  file(WRITE "${QUICKJS_BUILD_SOURCE_DIR}/cutils.h" "${quickjs_patched}")
endif()
set(QUICKJS_SOURCE_DIR "${QUICKJS_BUILD_SOURCE_DIR}")

add_library(quickjs STATIC
  ${QUICKJS_SOURCE_DIR}/quickjs.c
  ${QUICKJS_SOURCE_DIR}/libregexp.c
  ${QUICKJS_SOURCE_DIR}/libunicode.c
  ${QUICKJS_SOURCE_DIR}/cutils.c
  ${QUICKJS_SOURCE_DIR}/dtoa.c)
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE CONFIG_VERSION="2025-04-26")
target_compile_options(quickjs PRIVATE -fwrapv -w)
target_include_directories(quickjs SYSTEM INTERFACE ${QUICKJS_SOURCE_DIR})
target_link_libraries(quickjs PUBLIC m Threads::Threads ${CMAKE_DL_LIBS})
# Its files share static names: each is compiled on its own in a unity build.
set_target_properties(quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)

# A check build of the engine: its leak dump lists every object, string and
# atom still alive when a runtime is freed, and its assertions stay on.
option(SYNC_QUICKJS_DUMP_LEAKS "Build QuickJS with its leak dump and assertions" OFF)
if(SYNC_QUICKJS_DUMP_LEAKS)
  target_compile_definitions(quickjs PRIVATE DUMP_LEAKS=1)
  target_compile_options(quickjs PRIVATE -UNDEBUG)
endif()
