// How a command record declares its flags and positional arguments to the
// command-line parser. Each record binds its own fields, in declaration
// order; the parser fills them in and shows them in help.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/date_time.h"

namespace rix::sync::commands {

class Flags {
 public:
  virtual ~Flags() = default;

  // "--name". A field's value before parsing is its default. Help texts may
  // use ${name} parser variables.
  virtual void flag(bool& field, std::string_view name, std::string_view help) = 0;
  virtual void flag(std::string& field, std::string_view name, std::string_view help) = 0;
  virtual void flag(DateTime& field, std::string_view name, std::string_view help) = 0;
  // Optional positional arguments; a list takes all that remain.
  virtual void positional(std::string& field, std::string_view name, std::string_view help) = 0;
  virtual void positional(std::vector<std::string>& field, std::string_view name, std::string_view help) = 0;
};

}  // namespace rix::sync::commands
