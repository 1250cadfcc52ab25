# Libraries from the distribution, installed by scripts/install-deps.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  include(SyncDependenciesWindows)
  return()
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Every shared library costs a process page faults at start-up, and the tool
# and its workers start often. With SYNC_STATIC_DEPS the distribution's
# archives are linked instead wherever it ships them: libcrypto, SQLite,
# RE2, utf8proc, expat, libacl, c-ares and the C++ runtime, with {fmt}
# compiled from its headers. libcbor and uriparser ship no archive.
#
# libcurl, libarchive, libsystemd, p11-kit and libidn2 ship none either,
# and would pull in dozens of libraries at every start. They are opened on first use instead
# (platform/shared_library.h) and never linked: see sync_opened_library.
# libssl comes with libcurl; our code only ever touches the TLS objects
# libcurl hands it, and reaches libssl through libcurl's table.
#
# The archives' symbols are kept out of the dynamic symbol table, so a
# shared library that brings its own OpenSSL (libcurl, libssh2) binds to
# that one and never to ours. The rule that follows: an OpenSSL object
# goes only to the copy that made it. libcrypto objects of our own never go
# to libcurl or libssl, and objects from them only to libssl functions.
#
# Sanitizers and libFuzzer bring runtimes of their own that expect the
# shared C++ runtime, so those builds stay shared throughout. A target that
# sets SYNC_SHARED_RUNTIME keeps the shared C++ runtime: one that also links
# a C++ library shipped only as a shared object (Google Benchmark) must, as
# two C++ runtimes in one process do not agree on locales and streams.
option(SYNC_STATIC_DEPS "Link the distribution's static archives where it ships them" ON)
if(SYNC_STATIC_DEPS AND (SYNC_SANITIZE OR SYNC_FUZZ))
  message(STATUS "SYNC_STATIC_DEPS is off in sanitizer and fuzz builds")
  set(SYNC_STATIC_DEPS OFF)
endif()

# The distribution's archive libNAME.a, or a stop with what to do instead.
function(sync_find_archive var name)
  find_library(SYNC_ARCHIVE_${name} NAMES lib${name}.a)
  if(NOT SYNC_ARCHIVE_${name})
    message(FATAL_ERROR "lib${name}.a not found: install its -dev package or configure with -DSYNC_STATIC_DEPS=OFF")
  endif()
  set(${var} ${SYNC_ARCHIVE_${name}} PARENT_SCOPE)
endfunction()

# Points an imported library target at the archive of library NAME, with
# what the archive needs linked after it.
function(sync_link_archive target name)
  sync_find_archive(archive ${name})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${archive};${ARGN}")
  else()
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${archive})
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    foreach(config IN LISTS configs)
      set_target_properties(${target} PROPERTIES IMPORTED_LOCATION_${config} ${archive})
    endforeach()
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
  endif()
endfunction()

if(SYNC_STATIC_DEPS)
  # {fmt} ships no archive: its compiled part is built here from its own
  # headers, under the name its package would give, which it then leaves
  # alone. Users see the API as the shared library's users do.
  add_library(sync_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_library.cpp)
  target_compile_definitions(sync_fmt PUBLIC FMT_SHARED)
  add_library(fmt::fmt ALIAS sync_fmt)
endif()

find_package(CLI11 CONFIG REQUIRED)
find_package(fmt CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(EXPAT REQUIRED)
find_package(LibArchive REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(uriparser CONFIG REQUIRED)
pkg_check_modules(CBOR REQUIRED IMPORTED_TARGET libcbor)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
pkg_check_modules(CARES REQUIRED IMPORTED_TARGET libcares)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(ACL REQUIRED IMPORTED_TARGET libacl)
# PKCS #11: the header and module loading of p11-kit, for the token that
# stands in for the platform key storage provider.
pkg_check_modules(P11KIT REQUIRED IMPORTED_TARGET p11-kit-1)

# sync_opened_library(TARGET IMPORTED NAME): an interface target with the
# headers of library NAME (as IMPORTED has them) and no link, and in
# SYNC_<NAME>_FILE the file name the loader opens at run time.
function(sync_opened_library target imported name)
  find_library(SYNC_SHARED_${name} NAMES ${name} NO_CACHE)
  if(NOT SYNC_SHARED_${name})
    message(FATAL_ERROR "lib${name}.so not found: install its -dev package")
  endif()
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${SYNC_SHARED_${name}}
                  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "lib${name}: no SONAME in ${SYNC_SHARED_${name}}")
  endif()
  string(TOUPPER ${name} upper)
  string(MAKE_C_IDENTIFIER ${upper} upper)
  set(SYNC_${upper}_FILE ${CMAKE_MATCH_1} PARENT_SCOPE)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE
    $<TARGET_PROPERTY:${imported},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} INTERFACE SYNC_${upper}_FILE="${CMAKE_MATCH_1}")
endfunction()

sync_opened_library(sync_libcurl CURL::libcurl curl)
sync_opened_library(sync_libarchive LibArchive::LibArchive archive)
sync_opened_library(sync_libsystemd PkgConfig::SYSTEMD systemd)
sync_opened_library(sync_libp11_kit PkgConfig::P11KIT p11-kit)
sync_opened_library(sync_libidn2 PkgConfig::IDN2 idn2)

if(SYNC_STATIC_DEPS)
  sync_link_archive(OpenSSL::Crypto crypto Threads::Threads ${CMAKE_DL_LIBS})
  sync_link_archive(SQLite::SQLite3 sqlite3 m Threads::Threads ${CMAKE_DL_LIBS})
  sync_link_archive(PkgConfig::UTF8PROC utf8proc)
  sync_link_archive(EXPAT::EXPAT expat)
  sync_link_archive(PkgConfig::ACL acl)
  sync_link_archive(PkgConfig::CARES cares)
  # RE2's archive refers to the C++ runtime's string code. The runtime
  # follows it directly, so those references are answered there and not by
  # an inline copy in whichever of our archives comes next, which would
  # drag that object, and every library it uses, into the program.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                  OUTPUT_VARIABLE SYNC_CXX_RUNTIME_ARCHIVE OUTPUT_STRIP_TRAILING_WHITESPACE)
  sync_link_archive(PkgConfig::RE2 re2
    "$<IF:$<BOOL:$<TARGET_PROPERTY:SYNC_SHARED_RUNTIME>>,-lstdc++,${SYNC_CXX_RUNTIME_ARCHIVE}>")

  set(static_runtime "$<AND:$<LINK_LANGUAGE:CXX>,$<NOT:$<BOOL:$<TARGET_PROPERTY:SYNC_SHARED_RUNTIME>>>>")
  add_link_options("$<${static_runtime}:-static-libstdc++;-static-libgcc>"
                   "$<$<LINK_LANGUAGE:CXX>:LINKER:--exclude-libs,ALL>")
endif()

if(SYNC_BUILD_TESTS)
  find_package(GTest CONFIG REQUIRED)
  include(GoogleTest)
endif()
if(SYNC_BUILD_BENCH)
  find_package(benchmark CONFIG REQUIRED)
endif()
