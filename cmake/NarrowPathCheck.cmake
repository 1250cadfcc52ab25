# SYNC_NARROW_PATH_CHECK: every place that makes a std::filesystem::path out
# of narrow text warns "narrow path" (an error with SYNC_WERROR). On Windows
# the standard library reads such text in the C library's code page, not as
# UTF-8, so a name outside ASCII that went through path::string() comes back
# naming another file; platform::pathFromUtf8 is the way in. The check
# compiles against a copy of the toolchain's path header whose narrow
# constructors and operators are marked deprecated. It is for checking: the
# suite's Windows build, where the warning is an error, and
# scripts/check-narrow-paths; release builds leave it off.
option(SYNC_NARROW_PATH_CHECK "Warn wherever a path is made from narrow text (Windows)" OFF)
if(NOT SYNC_NARROW_PATH_CHECK)
  return()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  message(FATAL_ERROR "SYNC_NARROW_PATH_CHECK is for the Windows build: paths are bytes elsewhere")
endif()

set(SYNC_PATH_HEADER "")
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(NOT SYNC_PATH_HEADER AND EXISTS ${dir}/bits/fs_path.h)
    set(SYNC_PATH_HEADER ${dir}/bits/fs_path.h)
  endif()
endforeach()
if(NOT SYNC_PATH_HEADER)
  message(FATAL_ERROR "SYNC_NARROW_PATH_CHECK: the compiler's bits/fs_path.h was not found")
endif()
file(READ ${SYNC_PATH_HEADER} header)

set(narrow_pointer "std::is_same_v<_Source, char*> || std::is_same_v<_Source, const char*>")
set(widened "std::wstring(__s.begin(), __s.end())")
# The generic constructor takes every source; char pointers are taken out
# of it and given a marked one of their own. Literals (char arrays) stay.
set(generic "    template<typename _Source,\n\t     typename _Require = __detail::_Path<_Source>>\n      path(_Source const& __source, format = auto_format)\n")
set(marked "    [[deprecated(\"narrow path\")]] path(const std::string& __s, format = auto_format) : path(${widened}) {}\n")
string(APPEND marked "    [[deprecated(\"narrow path\")]] path(std::string_view __s, format = auto_format) : path(${widened}) {}\n")
string(APPEND marked "    template<typename _Source, std::enable_if_t<${narrow_pointer}, int> = 0>\n")
string(APPEND marked "    [[deprecated(\"narrow path\")]] path(_Source const& __s, format = auto_format)\n")
string(APPEND marked "      : path(std::string_view(__s)) {}\n")
foreach(op "operator/=;/=" "operator+=;+=" "append;/=" "concat;+=")
  list(GET op 0 name)
  list(GET op 1 via)
  foreach(arg "const std::string& __s" "std::string_view __s")
    string(APPEND marked "    [[deprecated(\"narrow path\")]] path& ${name}(${arg}) { return *this ${via} ${widened}; }\n")
  endforeach()
endforeach()
string(APPEND marked "    [[deprecated(\"narrow path\")]] path& operator=(const std::string& __s) { return *this = ${widened}; }\n")
string(APPEND marked "    template<typename _Source,\n\t     typename _Require = __detail::_Path<_Source>,\n")
string(APPEND marked "\t     std::enable_if_t<!(${narrow_pointer}), int> = 0>\n")
string(APPEND marked "      path(_Source const& __source, format = auto_format)\n")

string(FIND "${header}" "${generic}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "SYNC_NARROW_PATH_CHECK: ${SYNC_PATH_HEADER} has another shape than this check knows")
endif()
string(REPLACE "${generic}" "${marked}" header "${header}")
set(SYNC_NARROW_PATH_HEADERS ${CMAKE_BINARY_DIR}/narrow-path-check)
file(WRITE ${SYNC_NARROW_PATH_HEADERS}/bits/fs_path.h "${header}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SYNC_PATH_HEADER})
include_directories(BEFORE SYSTEM ${SYNC_NARROW_PATH_HEADERS})
