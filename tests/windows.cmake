# The Windows suite (scripts/test --windows), run under Wine: the platform
# services' tests and the tests of the code above them that need no Linux
# peer (nginx, dnsmasq, the desktop bus, SoftHSM). A directory joins the
# list once its tests build and pass for Windows.
add_library(sync_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/matchers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/temp_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/scoped_env.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/registry_sandbox.cpp)
target_include_directories(sync_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(sync_test_support PUBLIC common_errors GTest::gmock GTest::gtest PRIVATE platform fmt::fmt advapi32)

# main() of every Windows test binary: the cases Wine cannot run faithfully
# are left out there, each with its reason (support/wine_skips.cpp).
add_library(sync_test_windows_main STATIC ${CMAKE_CURRENT_LIST_DIR}/support/wine_skips.cpp)
target_include_directories(sync_test_windows_main PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(sync_test_windows_main PUBLIC GTest::gtest)

set(SYNC_WINDOWS_TEST_DIRS
  common/cancel common/errors common/html common/text common/url common/urlguard
  meta news syncsafe
  worker/engine worker/module/xml worker/module/html worker/module/path
  platform/write_file platform/files)
foreach(dir IN LISTS SYNC_WINDOWS_TEST_DIRS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/${dir} ${CMAKE_BINARY_DIR}/tests/${dir})
endforeach()

# The platform services whose tests run on both systems.
set(platform_tests ${CMAKE_CURRENT_LIST_DIR}/platform)
sync_test(NAME platform_test SOURCES ${platform_tests}/console_test.cpp ${platform_tests}/environment_test.cpp
          ${platform_tests}/process_info_test.cpp ${platform_tests}/process_runner_test.cpp
          ${platform_tests}/shared_library_test.cpp DEPS platform shell32 ntdll)
sync_test(NAME platform_shell_links_test SOURCES ${platform_tests}/shell_links_test.cpp DEPS platform)
sync_test(NAME platform_file_identity_test SOURCES ${platform_tests}/file_identity_test.cpp DEPS platform)
sync_test(NAME platform_access_control_test SOURCES ${platform_tests}/access_control/access_control_win32_test.cpp
          DEPS platform)
# Authenticode: files signed by the build machine's osslsigncode, which
# Wine starts as it is, with the test PKI made at build time.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/support/pki ${CMAKE_BINARY_DIR}/tests/support/pki)
add_library(sync_test_authenticode STATIC ${CMAKE_CURRENT_LIST_DIR}/support/authenticode/pe_image.cpp
            ${CMAKE_CURRENT_LIST_DIR}/support/authenticode/tools.cpp)
target_include_directories(sync_test_authenticode PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(sync_test_authenticode PUBLIC common_pe common_errors sync_test_support
                      PRIVATE platform OpenSSL::Crypto crypt32)
target_compile_definitions(sync_test_authenticode PRIVATE
  SYNC_SOURCE_DIR="${PROJECT_SOURCE_DIR}" SYNC_BINARY_DIR="${PROJECT_BINARY_DIR}")
sync_test(NAME platform_authenticode_test SOURCES ${platform_tests}/authenticode/authenticode_test.cpp
          DEPS platform common_pe sync_test_authenticode OpenSSL::Crypto)
add_dependencies(platform_authenticode_test sync_test_pki)
sync_test(NAME platform_tls_roots_test SOURCES ${platform_tests}/tls_roots_test.cpp
          DEPS platform sync_test_authenticode OpenSSL::Crypto)
add_dependencies(platform_tls_roots_test sync_test_pki)
sync_test(NAME common_https_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/common/http/https_windows_test.cpp
          DEPS common_http sync_test_authenticode)
add_dependencies(common_https_test sync_test_pki)
sync_test(NAME platform_key_blob_test SOURCES ${platform_tests}/key_blob_test.cpp DEPS platform OpenSSL::Crypto)
sync_test(NAME platform_registry_store_test SOURCES ${platform_tests}/registry/registry_store_test.cpp
          ${platform_tests}/registry/registry_value_test.cpp DEPS platform)
# The shipped programs started as Windows starts them, with names outside
# the ANSI code page on their command lines.
sync_test(NAME tools_windows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools/windows/programs_test.cpp
          DEPS platform sync_build_config fmt::fmt)
# A program without the manifest runs in the system's ANSI code page, as
# every program does on Windows before 10 version 1903, which ignores the
# manifest's UTF-8 code page: it shows that the arguments still arrive whole.
add_executable(arguments_echo ${CMAKE_CURRENT_LIST_DIR}/tools/windows/arguments_echo.cpp)
target_include_directories(arguments_echo PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(arguments_echo PRIVATE platform)
set_target_properties(arguments_echo PROPERTIES SYNC_WITHOUT_MANIFEST ON)
add_dependencies(tools_windows_test sync sync-run sync-payload arguments_echo sync_test_pki)
# The shipped programs' images: PE32+, the subsystem each needs, and no DLL
# beyond the system's own.
add_test(NAME windows_images COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/tools/windows/check_images.sh ${CMAKE_OBJDUMP}
         $<TARGET_FILE:sync>=gui $<TARGET_FILE:sync-run>=console $<TARGET_FILE:sync-payload>=console)
