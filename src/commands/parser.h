// The command tree on the command-line parser: argument list in, one
// selected command (or a request for help or the version) out.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/base_command.h"
#include "commands/vars.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

struct ParserOptions {
  std::string name;  // the root's name in help
  std::string help;  // the root's help text
  Vars vars;         // interpolated into help texts, handed to Run
};

class Parser {
 public:
  enum class Outcome {
    Selected,  // one command was selected; run() runs it
    Help,      // help was asked for or the arguments were not understood
    Version,   // the version flag was given
  };

  // Builds the tree over the root's records. Fails when a help text refers
  // to an unknown variable.
  [[nodiscard]] static Result<Parser> create(RootCommand root, ParserOptions options);
  [[nodiscard]] static Result<Parser> create(RootCommandWithVersion root, ParserOptions options);

  Parser(Parser&&) noexcept;
  Parser& operator=(Parser&&) noexcept;
  ~Parser();

  // Parses `args` (the program path excluded) into the records.
  [[nodiscard]] Result<Outcome> parse(const std::vector<std::string>& args);

  // The parser's help for where parsing stopped: the selected command's
  // help when a command word was read, the root's otherwise. It ends with
  // a line feed.
  std::string help() const;

  // The word of the selected command; empty before a successful parse.
  std::string_view selected() const;
  // Runs the selected command with the parser context and variables.
  [[nodiscard]] Status run() const;

  // The records, as filled in by parse().
  const BaseCommand& commands() const;

 private:
  struct Impl;
  explicit Parser(std::unique_ptr<Impl> impl);
  [[nodiscard]] static Result<Parser> build(std::unique_ptr<Impl> impl, ParserOptions options);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rix::sync::commands
