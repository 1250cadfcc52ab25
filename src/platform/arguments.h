// The program's command line as the tool reads it: UTF-8 text, whatever
// the system hands main().
#pragma once

#include <string>
#include <vector>

namespace rix::platform {

// Every argument of the command line, the program's own name first, as
// UTF-8. Windows hands main() its arguments in the process code page: UTF-8
// where the programs' manifest is honoured (Windows 10 version 1903 on), the
// ANSI code page before, which loses any character outside it (a file under
// C:\Users\Zoë, say). So there they are read again from the wide command
// line; elsewhere they are main()'s own.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace rix::platform
