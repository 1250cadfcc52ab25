// The start-up sequence of the tool: from the process argument list to the
// exit status of the one command it runs.
#pragma once

#include <string>
#include <vector>

namespace rix::sync::cmd {

// Runs the tool with the process argument list (element 0 the program
// path); returns the exit status: 0 on success, 1 on help, on an unknown
// flag and when the command fails.
int start(std::vector<std::string> argv);

}  // namespace rix::sync::cmd
