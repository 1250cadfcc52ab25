/*
 * Shows dialogs by running the zenity program with option arguments and reading the user's answer
 * from its standard output. Each public method builds an argument list and passes it to run. run
 * starts the program through ProcessRunner, turns exit status 1 into DialogCanceled and any other
 * non-zero status into an error with the trimmed error text. The file dialogs share fileArguments
 * for the start folder and the filters, with patterns made case-blind, and OpenFiles splits the
 * newline-separated answer into paths.
 */
#include "platform/posix/zenity_dialogs.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "common/text/text.h"
#include "platform/process_runner.h"

namespace rix::platform::posix {
namespace {

// The box compares patterns by case; "*.zip" becomes "*.[zZ][iI][pP]" so
// that it matches as the other systems' boxes do.
std::string anyCase(std::string_view pattern) {
  std::string out;
  for (char c : pattern) {
    // The char is converted to unsigned char first, because passing a negative char to isalpha or
    // toupper is undefined.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> fileArguments(const FileDialog& dialog) {
  std::vector<std::string> arguments{"--file-selection"};
  if (!dialog.initialPath.empty()) {
    std::string start = dialog.initialPath.string();
    // The trailing slash marks the start path as a folder to open in.
    if (!start.ends_with('/')) start += '/';
    arguments.push_back("--filename=" + start);
  }
  for (const FileFilter& filter : dialog.filters) {
    std::vector<std::string> patterns;
    for (const std::string& p : filter.patterns) patterns.push_back(anyCase(p));
    // '|' separates the name from the patterns in the box's syntax.
    std::string name = filter.name;
    // A name such as "Zip|Jar" becomes "Zip/Jar", giving "--file-filter=Zip/Jar | *.[zZ][iI][pP]"
    // for the pattern "*.zip".
    std::replace(name.begin(), name.end(), '|', '/');
    arguments.push_back(fmt::format("--file-filter={} | {}", name, fmt::join(patterns, " ")));
  }
  return arguments;
}

}  // namespace

Result<std::string> ZenityDialogs::run(std::vector<std::string> arguments) const {
  ProcessRequest request;
  request.program = program_;
  request.arguments = std::move(arguments);
  ASSIGN_OR_RETURN(ProcessResult result, ProcessRunner::run(request));
  // Status 1 becomes DialogCanceled, so callers can tell a declined box apart from a failed one.
  if (result.exitCode == 1) return std::unexpected(DialogCanceled());
  if (result.exitCode != 0) {
    const std::string_view reason = common::text::trimSpace(result.error);
    // Exit 5 with error text "bad option\n" gives "dialog failed: exit status 5: bad option"; with
    // empty text the colon part is dropped.
    return common::errors::failf("dialog failed: exit status {}{}{}", result.exitCode, reason.empty() ? "" : ": ",
                                 reason);
  }
  std::string out = std::move(result.output);
  // Only one final newline is removed, so any earlier line ends in the answer stay.
  if (out.ends_with('\n')) out.pop_back();
  return out;
}

Status ZenityDialogs::Message(MessageIcon icon, std::string_view title, std::string_view text) {
  // Any icon other than Error or Warning is shown as information.
  const char* kind = icon == MessageIcon::Error ? "--error" : icon == MessageIcon::Warning ? "--warning" : "--info";
  // --no-markup shows characters such as '<' and '&' as they are instead of reading them as
  // markup.
  TRY(run({kind, "--no-markup", fmt::format("--title={}", title), fmt::format("--text={}", text)}));
  return {};
}

Status ZenityDialogs::Question(std::string_view text) {
  // Only the exit status counts: success is status 0, and status 1 comes back as DialogCanceled.
  TRY(run({"--question", "--no-markup", fmt::format("--text={}", text)}));
  return {};
}

Result<std::string> ZenityDialogs::Entry(std::string_view text, std::string_view preset) {
  return run({"--entry", fmt::format("--text={}", text), fmt::format("--entry-text={}", preset)});
}

Result<std::string> ZenityDialogs::Password(std::string_view title) {
  return run({"--password", fmt::format("--title={}", title)});
}

Result<std::string> ZenityDialogs::OpenFile(const FileDialog& dialog) { return run(fileArguments(dialog)); }

Result<std::vector<std::string>> ZenityDialogs::OpenFiles(const FileDialog& dialog) {
  std::vector<std::string> arguments = fileArguments(dialog);
  // With a newline separator, each chosen path ends a line, which the loop below splits on.
  arguments.insert(arguments.end(), {"--multiple", "--separator=\n"});
  ASSIGN_OR_RETURN(std::string out, run(std::move(arguments)));
  std::vector<std::string> files;
  // "a\nb" gives ["a", "b"]; an empty answer gives no files, and the last piece has no newline
  // because run removed it.
  for (std::string_view rest = out; !rest.empty();) {
    const size_t end = rest.find('\n');
    files.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return files;
}

Result<std::string> ZenityDialogs::OpenFolder(const FileDialog& dialog) {
  std::vector<std::string> arguments = fileArguments(dialog);
  arguments.push_back("--directory");
  return run(std::move(arguments));
}

Result<std::string> ZenityDialogs::SaveFile(const FileDialog& dialog) {
  std::vector<std::string> arguments = fileArguments(dialog);
  arguments.insert(arguments.end(), {"--save", "--confirm-overwrite"});
  return run(std::move(arguments));
}

Result<std::string> ZenityDialogs::Choose(std::string_view title, std::string_view text,
                                          std::span<const std::string> items) {
  // A single column with an empty name and no header gives a plain list, and the chosen row is the
  // answer.
  std::vector<std::string> arguments{"--list", "--hide-header", "--column=", fmt::format("--text={}", text)};
  if (!title.empty()) arguments.push_back(fmt::format("--title={}", title));
  // Items after "--" are never read as options, whatever they start with.
  arguments.push_back("--");
  arguments.insert(arguments.end(), items.begin(), items.end());
  return run(std::move(arguments));
}

}  // namespace rix::platform::posix
