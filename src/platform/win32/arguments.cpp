#include "platform/arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide.h"

namespace rix::platform {

std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Only a failed allocation gets here; the code-page arguments are better
  // than none.
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(win32::narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace rix::platform
