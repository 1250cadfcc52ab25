# Build-time values of the tool: one generated header, and the build time in
# a translation unit of its own.
set(SYNC_VERSION "20260407" CACHE STRING "Version of the tool (YYYYMMDD)")
set(SYNC_BUILD_TIME "" CACHE STRING "Build time, UTC, YYYY-MM-DDTHH:MM:SSZ (empty: now)")
set(SYNC_DOCS_URL "https://rix.brindlesoftware.com/docs" CACHE STRING "Documentation site")
set(SYNC_ASSET_BASE_URL "https://assets.rix.brindlesoftware.com/sync" CACHE STRING "Asset server base URL")
set(SYNC_NEWS_FEED_URL "https://update.rix.brindlesoftware.com/news" CACHE STRING "Default news feed URL")
set(SYNC_RELEASE_FEED_URL "https://update.rix.brindlesoftware.com/releases" CACHE STRING "Default release feed URL")
set(SYNC_NEWS_TRUSTED_HOSTS "github.com,rix.brindlesoftware.com" CACHE STRING "Trusted news feed hosts, comma-separated")
set(SYNC_RELEASE_TRUSTED_HOSTS "github.com,update.rix.brindlesoftware.com" CACHE STRING "Trusted release feed hosts, comma-separated")
set(SYNC_CODE_HOST "github.com" CACHE STRING "Code-hosting host among the trusted feed hosts")
set(SYNC_CODE_HOST_REPOSITORY "/brindlesoftware/rix" CACHE STRING
    "Path of the project's repository on the code-hosting host; feed URLs there must lie under it (empty: any path)")
set(SYNC_SIGNUP_URL "https://rix.brindlesoftware.com/api/newsletter" CACHE STRING "Newsletter endpoint")
set(SYNC_DEFAULT_INSTALL_ROOT "%LOCALAPPDATA%/Brindle Software/rix/installs" CACHE STRING
    "Default install root; %NAME% references are expanded at run time")
set(SYNC_NODE_MIRROR_URL "https://nodejs.org/dist" CACHE STRING "Default Node.js download mirror")
set(SYNC_NPM_MIRROR_URL "" CACHE STRING "Default npm registry mirror (set by release builds)")
set(SYNC_PAYLOAD_KEY "" CACHE STRING "Payload key, 32 bytes in base64 (no default)")

if(SYNC_BUILD_TIME STREQUAL "")
  # Honours SOURCE_DATE_EPOCH for reproducible builds.
  string(TIMESTAMP SYNC_BUILD_TIME_VALUE "%Y-%m-%dT%H:%M:%SZ" UTC)
else()
  set(SYNC_BUILD_TIME_VALUE "${SYNC_BUILD_TIME}")
endif()

set(_digit "[0-9]")
set(_pair "${_digit}${_digit}")
if(NOT SYNC_BUILD_TIME_VALUE MATCHES "^${_pair}${_pair}-${_pair}-${_pair}T${_pair}:${_pair}:${_pair}Z$")
  message(FATAL_ERROR "SYNC_BUILD_TIME \"${SYNC_BUILD_TIME_VALUE}\" is not in the form YYYY-MM-DDTHH:MM:SSZ")
endif()

set(SYNC_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/build_config.h.in
               ${SYNC_GENERATED_DIR}/build/build_config.h @ONLY)
# The header holds the values that stay put between configures; the build
# time, new at each configure, reaches one source file only, so that a
# reconfigure recompiles that file and no other.
add_library(sync_build_config STATIC ${CMAKE_CURRENT_SOURCE_DIR}/src/build/build_time.cpp)
target_include_directories(sync_build_config PUBLIC ${SYNC_GENERATED_DIR})
target_compile_definitions(sync_build_config PRIVATE SYNC_BUILD_TIME="${SYNC_BUILD_TIME_VALUE}")
set_target_properties(sync_build_config PROPERTIES UNITY_BUILD OFF)
