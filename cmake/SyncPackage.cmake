# Helpers that keep each package's CMakeLists.txt to a few lines.

# Adds every directory below ROOT that holds a CMakeLists.txt, shallowest
# first, so a new package, test group or tool needs no edit elsewhere.
function(sync_add_subdirectories root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS
       RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${root}
       ${CMAKE_CURRENT_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list IN LISTS lists)
    get_filename_component(dir ${list} DIRECTORY)
    add_subdirectory(${root}/${dir})
  endforeach()
endfunction()

# sync_package(NAME target SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library; headers are included as "common/errors/errors.h".
function(sync_package)
  cmake_parse_arguments(P "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${P_NAME} STATIC ${P_SOURCES})
  target_include_directories(${P_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${P_NAME} PUBLIC ${P_DEPS} PRIVATE ${P_PRIVATE_DEPS})
endfunction()

# sync_test(NAME target SOURCES ... [DEPS ...])
# One GoogleTest executable; each test case is registered with CTest.
# The worker host's tests (below tests/worker) also run as one whole binary
# labelled "leak_dump" when QuickJS prints what a freed engine left behind;
# any such line fails that test.
function(sync_test)
  cmake_parse_arguments(P "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_include_directories(${P_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    target_link_libraries(${P_NAME} PRIVATE ${P_DEPS} sync_test_support GTest::gmock)
  else()
    target_link_libraries(${P_NAME} PRIVATE ${P_DEPS} sync_test_support GTest::gmock GTest::gtest_main)
  endif()
  target_compile_definitions(${P_NAME} PRIVATE
    SYNC_SOURCE_DIR="${PROJECT_SOURCE_DIR}" SYNC_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    # Under Wine each process start costs a good part of a second: the
    # binary is one test, its cases reported in its output.
    target_link_libraries(${P_NAME} PRIVATE sync_test_windows_main)
    add_test(NAME ${P_NAME} COMMAND ${P_NAME})
    set_tests_properties(${P_NAME} PROPERTIES TIMEOUT 600)
    return()
  endif()
  gtest_discover_tests(${P_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  if(where MATCHES "^worker(/|$)")
    set_property(GLOBAL APPEND PROPERTY SYNC_SANITIZER_TARGETS ${P_NAME})
    if(SYNC_QUICKJS_DUMP_LEAKS)
      add_test(NAME leak_dump.${P_NAME} COMMAND ${P_NAME})
      set_tests_properties(leak_dump.${P_NAME} PROPERTIES LABELS leak_dump TIMEOUT 600
                           FAIL_REGULAR_EXPRESSION "[Ll]eak")
    endif()
  endif()
endfunction()

# sync_bench(NAME target SOURCES ... [DEPS ...]): a Google Benchmark binary.
# Benchmarks are built with the suite but run by hand (bench/README.md).
function(sync_bench)
  cmake_parse_arguments(P "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_include_directories(${P_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${P_NAME} PRIVATE ${P_DEPS} benchmark::benchmark_main)
  # Google Benchmark is a shared C++ library: one C++ runtime for both.
  set_target_properties(${P_NAME} PROPERTIES SYNC_SHARED_RUNTIME ON)
endfunction()

# sync_fuzz(NAME target SOURCES ... [DEPS ...] [CORPUS dir])
# A libFuzzer target. With SYNC_FUZZ it links the fuzzing engine; otherwise
# it links a driver that replays the seed corpus, and that replay is a test,
# so every target keeps compiling and its seeds keep passing.
function(sync_fuzz)
  cmake_parse_arguments(P "" "NAME;CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_include_directories(${P_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${P_NAME} PRIVATE ${P_DEPS})
  if(SYNC_FUZZ)
    target_link_options(${P_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${P_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(SYNC_BUILD_TESTS AND P_CORPUS)
      add_test(NAME fuzz_replay.${P_NAME} COMMAND ${P_NAME} ${CMAKE_CURRENT_SOURCE_DIR}/${P_CORPUS})
      set_tests_properties(fuzz_replay.${P_NAME} PROPERTIES LABELS parser)
      set_property(GLOBAL APPEND PROPERTY SYNC_SANITIZER_TARGETS ${P_NAME})
    endif()
  endif()
endfunction()
