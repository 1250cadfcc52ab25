// The baseline for start-up: a dynamically linked C++ hello world, built
// with the same compiler and flags as the tool.
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
