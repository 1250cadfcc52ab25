/*
 * Builds a CLI11 command tree from the root command's records and runs the one record the
 * arguments select. build walks the records once. It adds a subcommand for each, lets the record
 * declare its flags through NodeFlags, and keeps a closure that calls the record's Run. Every help
 * text passes through HelpTexts, which interpolates the parser variables and keeps the first
 * failure. parse resets the selection, lets CLI11 fill the records, and turns the version and
 * parse exceptions into outcomes; run then calls the selected closure. The closures and CLI11
 * bindings point into the records held by Impl, which stays at one address behind the unique_ptr
 * while a Parser is moved.
 */
#include "commands/parser.h"

#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

namespace rix::sync::commands {
namespace {

using RunFunction = std::function<Status(const Context&, const Vars&)>;

template <typename Record>
Status runRecord(const Record& record, const Context& ctx, const Vars& vars) {
  // Records whose Run takes the context and variables receive them; the others are called with no
  // arguments.
  if constexpr (requires { record.Run(ctx, vars); }) {
    return record.Run(ctx, vars);
  } else {
    return record.Run();
  }
}

// Help texts interpolated with the parser variables; the first failure is
// kept for the caller, since declarations return nothing.
class HelpTexts {
 public:
  explicit HelpTexts(const Vars& vars) : vars_(vars) {}

  // On failure, the raw text is returned so that declaring can go on. Only the first error is
  // kept, so with two bad texts the caller sees the first one's error.
  std::string operator()(std::string_view help) {
    Result<std::string> text = interpolate(help, vars_);
    if (text) return *std::move(text);
    if (!failure_) failure_ = text.error();
    return std::string(help);
  }
  const std::optional<Error>& failure() const { return failure_; }

 private:
  const Vars& vars_;
  std::optional<Error> failure_;
};

// Declares one record's flags and arguments on its command node.
class NodeFlags final : public Flags {
 public:
  NodeFlags(CLI::App& node, HelpTexts& texts) : node_(node), texts_(texts) {}

  void flag(bool& field, std::string_view name, std::string_view help) override {
    node_.add_flag(longName(name), field, texts_(help));
  }

  void flag(std::string& field, std::string_view name, std::string_view help) override {
    CLI::Option* option = node_.add_option(longName(name), field, texts_(help));
    // Given twice, as --name a --name b, the field ends up holding b.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Only a non-empty starting value is shown in help as the default.
    if (!field.empty()) option->capture_default_str();
  }

  void flag(DateTime& field, std::string_view name, std::string_view help) override {
    // The field is assigned only when the last raw value parses as RFC 3339. Returning false makes
    // CLI11 raise a parse error, which parse reports as Outcome::Help.
    CLI::callback_t parseInto = [&field](const CLI::results_t& values) {
      if (values.empty()) return false;
      Result<DateTime> parsed = parseRFC3339(values.back());
      if (!parsed) return false;
      field = *parsed;
      return true;
    };
    node_.add_option(longName(name), parseInto, texts_(help))
        ->type_name("TIME")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }

  void positional(std::string& field, std::string_view name, std::string_view help) override {
    // The name is added without dashes, so CLI11 treats it as a positional argument.
    node_.add_option(std::string(name), field, texts_(help));
  }

  void positional(std::vector<std::string>& field, std::string_view name, std::string_view help) override {
    node_.add_option(std::string(name), field, texts_(help));
  }

 private:
  static std::string longName(std::string_view name) { return fmt::format("--{}", name); }

  CLI::App& node_;
  HelpTexts& texts_;
};

}  // namespace

// Owns everything the CLI11 bindings and run closures refer to, so it has to outlive them and must
// not move.
struct Parser::Impl {
  struct Command {
    std::string word;
    CLI::App* node;
    RunFunction run;
  };

  explicit Impl(std::variant<RootCommand, RootCommandWithVersion> r) : root(std::move(r)) {}
  BaseCommand& base() {
    // Both root variants are used through their shared BaseCommand base.
    return std::visit([](auto& r) -> BaseCommand& { return r; }, root);
  }

  std::variant<RootCommand, RootCommandWithVersion> root;
  Vars vars;
  CLI::App app;
  std::vector<Command> commands;
  // Points into commands. Only a successful parse sets it, and each parse first clears it.
  const Command* selected = nullptr;
  Context context;
};

Parser::Parser(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;
Parser::~Parser() = default;

Result<Parser> Parser::create(RootCommand root, ParserOptions options) {
  return build(std::make_unique<Impl>(std::move(root)), std::move(options));
}

Result<Parser> Parser::create(RootCommandWithVersion root, ParserOptions options) {
  return build(std::make_unique<Impl>(std::move(root)), std::move(options));
}

Result<Parser> Parser::build(std::unique_ptr<Impl> impl, ParserOptions options) {
  // Moved into Impl before HelpTexts is built, because HelpTexts keeps a reference to the
  // variables.
  impl->vars = std::move(options.vars);
  HelpTexts texts(impl->vars);
  try {
    CLI::App& app = impl->app;
    app.name(options.name);
    app.description(options.help);
    // Exactly one subcommand. A command line without one makes CLI11 throw a parse error, which
    // parse turns into Help.
    app.require_subcommand(1);
    if (std::holds_alternative<RootCommandWithVersion>(impl->root)) {
      // Listed in help; given after the first argument it asks for the
      // version, whose line the entry prints.
      app.set_version_flag(fmt::format("-{},--{}", VersionFlag::kShortName, VersionFlag::kLongName), "",
                           texts(VersionFlag::kHelp));
    }
    impl->base().forEachCommand([&](auto& record, const CommandInfo& info) {
      CLI::App* node = app.add_subcommand(std::string(info.word), texts(info.help));
      // An empty group keeps the subcommand out of help while it stays runnable.
      if (info.hidden) node->group("");
      NodeFlags flags(*node, texts);
      // The record's fields are bound by reference, so parsing writes straight into the records
      // that commands() returns.
      record.declare(flags);
      impl->commands.push_back(
          {std::string(info.word), node, [&record](const Context& ctx, const Vars& vars) {
             return runRecord(record, ctx, vars);
           }});
    });
  } catch (const CLI::Error& e) {
    // Bad declarations, such as a name added twice, throw from CLI11 while the tree is built and
    // become an error here.
    return common::errors::failf("command tree: {}", e.what());
  }
  // Checked only after the whole tree is built, since declarations return nothing.
  if (texts.failure()) return common::errors::fail(common::errors::wrap("command tree", *texts.failure()));
  return Parser(std::move(impl));
}

Result<Parser::Outcome> Parser::parse(const std::vector<std::string>& args) {
  // Clearing first means a failed parse, or one that ends in help, leaves no earlier command
  // selected for run().
  impl_->selected = nullptr;
  impl_->context = {};
  // The parser takes the arguments last to first.
  std::vector<std::string> pending(args.rbegin(), args.rend());
  try {
    impl_->app.parse(pending);
  } catch (const CLI::CallForVersion&) {
    return Outcome::Version;
  } catch (const CLI::ParseError&) {
    // Asked-for help and every usage error alike: the caller shows help,
    // never the parser's own message.
    return Outcome::Help;
  } catch (const std::exception& e) {
    return common::errors::failf("parsing the command line: {}", e.what());
  }
  // The first node reporting itself parsed wins; with require_subcommand(1), at most one can be.
  for (const Impl::Command& command : impl_->commands) {
    if (command.node->parsed()) {
      impl_->selected = &command;
      // The context keeps args in the caller's order, not the reversed copy.
      impl_->context = Context{command.word, args};
      return Outcome::Selected;
    }
  }
  return Outcome::Help;
}

std::string Parser::help() const { return impl_->app.help(); }

std::string_view Parser::selected() const {
  return impl_->selected != nullptr ? std::string_view(impl_->selected->word) : std::string_view();
}

Status Parser::run() const {
  // Guards run() before a parse or after one that did not select a command.
  if (impl_->selected == nullptr) return common::errors::fail("no command selected");
  return impl_->selected->run(impl_->context, impl_->vars);
}

const BaseCommand& Parser::commands() const { return impl_->base(); }

}  // namespace rix::sync::commands
