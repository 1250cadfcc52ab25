# The Windows programs link every library statically, so they import only
# the system's DLLs. The cross compiler's root brings zlib; scripts/windows-deps
# builds the rest from the distribution's source packages into the prefixes
# listed in SYNC_WINDOWS_PREFIXES (the toolchain file searches them). The
# header-only libraries come from the build machine's own packages: headers
# hold no code of the machine, and the same versions serve both builds.
find_package(Threads REQUIRED)

# The suite runs the Windows programs under Wine (scripts/test --windows).
find_program(SYNC_WINE wine)
if(SYNC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SYNC_WINE})
endif()

set(SYNC_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${SYNC_HOST_HEADERS})
foreach(dir fmt CLI nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} not found: run scripts/install-deps")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${SYNC_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()

add_library(sync_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_library.cpp)
target_include_directories(sync_fmt SYSTEM PUBLIC ${SYNC_HOST_HEADERS})
add_library(fmt::fmt ALIAS sync_fmt)
foreach(target CLI11::CLI11 nlohmann_json::nlohmann_json)
  add_library(${target} INTERFACE IMPORTED)
  target_include_directories(${target} SYSTEM INTERFACE ${SYNC_HOST_HEADERS})
endforeach()

set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(OpenSSL 3 REQUIRED)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)
find_package(ZLIB REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_package(LibArchive REQUIRED)
find_package(EXPAT REQUIRED)
find_package(uriparser CONFIG REQUIRED)

# sync_prefix_library(TARGET NAME HEADER [DEFINES...]): an imported target
# for the static library libNAME.a and the directory of HEADER, under the
# name the build machine's pkg-config would give it.
function(sync_prefix_library target name header)
  find_library(SYNC_WIN_${name} NAMES lib${name}.a REQUIRED)
  find_path(SYNC_WIN_${name}_INCLUDE ${header} REQUIRED)
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${SYNC_WIN_${name}}
    INTERFACE_INCLUDE_DIRECTORIES ${SYNC_WIN_${name}_INCLUDE}
    INTERFACE_COMPILE_DEFINITIONS "${ARGN}")
endfunction()
sync_prefix_library(PkgConfig::CBOR cbor cbor.h)
sync_prefix_library(PkgConfig::RE2 re2 re2/re2.h)
set_property(TARGET PkgConfig::RE2 APPEND PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads)
sync_prefix_library(PkgConfig::UTF8PROC utf8proc utf8proc.h UTF8PROC_STATIC)
sync_prefix_library(PkgConfig::CARES cares ares.h CARES_STATICLIB)
set_property(TARGET PkgConfig::CARES APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 advapi32 iphlpapi)
foreach(target EXPAT::EXPAT)
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
endforeach()
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB bcrypt)

# What the Linux build opens on first use is linked here: the tables take
# the functions' addresses directly when no SYNC_<NAME>_FILE is defined.
add_library(sync_libcurl INTERFACE)
target_link_libraries(sync_libcurl INTERFACE CURL::libcurl)
add_library(sync_libarchive INTERFACE)
target_link_libraries(sync_libarchive INTERFACE LibArchive::LibArchive)

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# GCC 12 for this target defines std::type_info::operator== in C++23 code
# (where it is constexpr) and again in its static runtime; both are the
# same comparison of the type names, and the linker keeps the first.
add_link_options(-static LINKER:--allow-multiple-definition)

if(SYNC_BUILD_TESTS)
  # GoogleTest from the build machine's source package, built for Windows.
  # It names its targets GTest::gtest, GTest::gmock as the package does.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# Every program carries the manifest (cmake/windows/program.rc).
set(SYNC_PROGRAM_RESOURCES ${CMAKE_BINARY_DIR}/program-resources.o)
execute_process(COMMAND ${CMAKE_RC_COMPILER} -I ${CMAKE_CURRENT_LIST_DIR}/windows
                        -i ${CMAKE_CURRENT_LIST_DIR}/windows/program.rc -o ${SYNC_PROGRAM_RESOURCES}
                RESULT_VARIABLE rc_result)
if(NOT rc_result EQUAL 0)
  message(FATAL_ERROR "the programs' manifest resource could not be compiled")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/windows/program.rc ${CMAKE_CURRENT_LIST_DIR}/windows/program.manifest)
# A test program that must run in the system's own code page sets
# SYNC_WITHOUT_MANIFEST.
add_link_options($<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:SYNC_WITHOUT_MANIFEST>>>>:${SYNC_PROGRAM_RESOURCES}>)
