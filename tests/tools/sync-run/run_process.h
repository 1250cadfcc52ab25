// Runs a program to completion with extra environment entries and returns
// its exit status and output.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rix::testing {

struct ProcessResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// `env` entries replace the inherited ones; a nullopt value removes one.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace rix::testing
