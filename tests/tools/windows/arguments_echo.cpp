// Prints each argument after the program's name as the tool reads it, one
// line of UTF-8 bytes in hexadecimal per argument.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/arguments.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = rix::platform::programArguments(argc, argv);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    for (unsigned char c : arguments[i]) std::printf("%02x", c);
    std::printf("\n");
  }
  return 0;
}
