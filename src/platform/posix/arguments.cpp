#include "platform/arguments.h"

namespace rix::platform {

// Arguments are bytes here, taken as the user's shell passed them.
std::vector<std::string> programArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace rix::platform
