/*
 * Implements each dialog as prompts on /dev/tty, which is opened afresh for each call. A cancel is
 * the DialogCanceled error: end of input, an empty answer where there is nothing to keep, or any
 * reply but yes to a question. The file dialogs share askPath. It resolves a typed path against
 * the starting folder, checks it against the wanted kind and the filters, and asks again until it
 * fits. Password hides echo for its whole prompt and fails if the terminal cannot do that.
 */
#include "platform/posix/terminal_dialogs.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "common/text/text.h"
#include "platform/os_error.h"

namespace rix::platform::posix {
namespace {

namespace fs = std::filesystem;

// The controlling terminal, open for one dialog.
class Terminal {
 public:
  [[nodiscard]] static Result<Terminal> open() {
    // O_NOCTTY keeps the open from making /dev/tty the process's controlling terminal. The open
    // fails for a process that has none.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      return std::unexpected(
          systemError("cannot show a dialog: no display and no terminal", std::error_code(errno, std::generic_category())));
    }
    return Terminal(fd);
  }
  // A move leaves -1 behind, so only one destructor closes the descriptor. Move assignment is
  // deleted, so a held descriptor is never overwritten.
  Terminal(Terminal&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Terminal& operator=(Terminal&&) = delete;
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }

  [[nodiscard]] Status write(std::string_view text) const {
    while (!text.empty()) {
      // The loop carries on after partial writes. A zero-byte write counts as a failure so the
      // loop cannot spin.
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::unexpected(systemError("writing to the terminal", lastError()));
      text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  // One line without its line end; end of input is a cancel.
  [[nodiscard]] Result<std::string> readLine() const {
    // Reading one byte at a time takes nothing past the line end from the terminal. Text read
    // before end of input is dropped, because that case cancels.
    std::string line;
    char c = 0;
    for (;;) {
      const ssize_t n = ::read(fd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(systemError("reading from the terminal", lastError()));
      if (n == 0) return std::unexpected(DialogCanceled());
      if (c == '\n') break;
      line += c;
    }
    // Drops the carriage return of a CRLF line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  [[nodiscard]] Result<std::string> ask(std::string_view prompt) const {
    TRY(write(prompt));
    return readLine();
  }

  // Answers typed while this lives are not shown.
  class Hidden {
   public:
    // If tcgetattr fails, active_ stays false and nothing is ever restored. Clearing ECHO hides
    // the typed characters, and ECHONL still echoes Enter so the output moves to a new line.
    explicit Hidden(int fd) : fd_(fd) {
      if (::tcgetattr(fd_, &saved_) != 0) return;
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= ECHONL;
      active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
    }
    ~Hidden() {
      if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    Hidden(const Hidden&) = delete;
    Hidden& operator=(const Hidden&) = delete;
    bool active() const { return active_; }

   private:
    int fd_;
    termios saved_{};
    bool active_ = false;
  };
  int fd() const { return fd_; }

 private:
  explicit Terminal(int fd) : fd_(fd) {}
  int fd_;
};

// The answer is trimmed and lowercased, so " YES " counts as yes. An empty answer or any other
// word is no.
bool isYes(std::string_view answer) {
  const std::string word = common::text::toLower(common::text::trimSpace(answer));
  return word == "y" || word == "yes";
}

// Any icon other than Warning or Error is shown as info.
std::string_view iconWord(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Warning:
      return "warning";
    case MessageIcon::Error:
      return "error";
    default:
      return "info";
  }
}

// Only the file name is matched, ignoring case, so "*.txt" matches "Notes.TXT". An empty filter
// list accepts every file.
bool matchesFilters(const fs::path& file, const std::vector<FileFilter>& filters) {
  if (filters.empty()) return true;
  const std::string name = file.filename().string();
  for (const FileFilter& filter : filters) {
    for (const std::string& pattern : filter.patterns) {
      if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    }
  }
  return false;
}

// Writes one line per filter, such as "  Text (*.txt *.md)".
std::string describeFilters(const std::vector<FileFilter>& filters) {
  std::string text;
  for (const FileFilter& filter : filters) {
    text += fmt::format("  {} ({})\n", filter.name, fmt::join(filter.patterns, " "));
  }
  return text;
}

enum class Want { File, Folder, NewFile };

// A typed path, relative ones taken from the starting folder; asks again
// until the answer fits, an empty answer cancels. An empty `what` asks
// again without the heading.
Result<std::string> askPath(const Terminal& terminal, const FileDialog& dialog, Want want, std::string_view what) {
  std::error_code ec;
  fs::path start = dialog.initialPath;
  // A starting path that is not a folder, or cannot be read, gives way to its parent. ec absorbs
  // the errors.
  if (!fs::is_directory(start, ec)) start = start.parent_path();
  if (!what.empty()) {
    TRY(terminal.write(fmt::format("{} (from {})\n", what, start.string())));
  }
  if (!what.empty() && want != Want::Folder && !dialog.filters.empty()) {
    TRY(terminal.write("Files of type:\n" + describeFilters(dialog.filters)));
  }
  for (;;) {
    ASSIGN_OR_RETURN(std::string answer, terminal.ask("Path (empty to cancel): "));
    if (common::text::trimSpace(answer).empty()) return std::unexpected(DialogCanceled());
    // An absolute answer replaces start completely. lexically_normal resolves ".." without
    // touching the disk, so start /home/u and answer "../x.txt" give /home/x.txt.
    const fs::path chosen = (start / fs::path(answer)).lexically_normal();
    const fs::file_status status = fs::status(chosen, ec);
    std::string_view problem;
    // The checks run in order. A folder must exist as a directory. An opened file must exist and
    // not be a directory. Any file must match the filters. A new file must not be a directory but
    // may not exist yet.
    if (want == Want::Folder && !fs::is_directory(status)) {
      problem = "not a folder";
    } else if (want == Want::File && (!fs::exists(status) || fs::is_directory(status))) {
      problem = "no such file";
    } else if (want != Want::Folder && !matchesFilters(chosen, dialog.filters)) {
      problem = "not a file of the listed types";
    } else if (want == Want::NewFile && fs::is_directory(status)) {
      problem = "a folder";
    }
    if (!problem.empty()) {
      TRY(terminal.write(fmt::format("{}: {}\n", chosen.string(), problem)));
      continue;
    }
    // Saving over an existing file asks first. Any reply but yes goes back to the path prompt.
    if (want == Want::NewFile && fs::exists(status)) {
      ASSIGN_OR_RETURN(std::string replace, terminal.ask(fmt::format("{} exists. Replace it? [y/N] ", chosen.string())));
      if (!isYes(replace)) continue;
    }
    return chosen.string();
  }
}

}  // namespace

Status TerminalDialogs::Message(MessageIcon icon, std::string_view title, std::string_view text) {
  ASSIGN_OR_RETURN(Terminal terminal, Terminal::open());
  TRY(terminal.write(fmt::format("\n[{}] {}: {}\n", title, iconWord(icon), text)));
  Result<std::string> closed = terminal.ask("Press Enter to continue. ");
  // Enter and end of input both close the message. Only other failures are passed on.
  if (!closed && !IsDialogCanceled(closed.error())) return std::unexpected(closed.error());
  return {};
}

Status TerminalDialogs::Question(std::string_view text) {
  ASSIGN_OR_RETURN(Terminal terminal, Terminal::open());
  ASSIGN_OR_RETURN(std::string answer, terminal.ask(fmt::format("\n{} [y/N] ", text)));
  // An empty answer is no, so it cancels.
  if (!isYes(answer)) return std::unexpected(DialogCanceled());
  return {};
}

Result<std::string> TerminalDialogs::Entry(std::string_view text, std::string_view preset) {
  ASSIGN_OR_RETURN(Terminal terminal, Terminal::open());
  // An empty answer keeps what the field held.
  const std::string prompt = preset.empty() ? fmt::format("\n{}: ", text) : fmt::format("\n{} [{}]: ", text, preset);
  // The answer is not trimmed. With an empty preset, an empty answer returns an empty string
  // rather than cancelling.
  ASSIGN_OR_RETURN(std::string answer, terminal.ask(prompt));
  return answer.empty() ? std::string(preset) : answer;
}

Result<std::string> TerminalDialogs::Password(std::string_view title) {
  ASSIGN_OR_RETURN(Terminal terminal, Terminal::open());
  // Hidden before the question shows, so that no answer typed at once is
  // echoed.
  Terminal::Hidden hidden(terminal.fd());
  if (!hidden.active()) return common::errors::fail("cannot show a dialog: the terminal cannot hide a password");
  return terminal.ask(fmt::format("\n{}: ", title));
}

Result<std::string> TerminalDialogs::OpenFile(const FileDialog& dialog) {
  ASSIGN_OR_RETURN(Terminal terminal, Terminal::open());
  return askPath(terminal, dialog, Want::File, "\nOpen a file");
}

Result<std::vector<std::string>> TerminalDialogs::OpenFiles(const FileDialog& dialog) {
  ASSIGN_OR_RETURN(Terminal terminal, Terminal::open());
  std::vector<std::string> chosen;
  // A cancel at the first path cancels the whole dialog. After that, an empty path ends the list
  // and keeps what was chosen. The later prompts pass an empty heading, so it is not repeated. The
  // same path may be chosen twice.
  ASSIGN_OR_RETURN(std::string first, askPath(terminal, dialog, Want::File, "\nOpen files, one path at a time"));
  chosen.push_back(std::move(first));
  for (;;) {
    TRY(terminal.write("Another file, or an empty path when done.\n"));
    Result<std::string> next = askPath(terminal, dialog, Want::File, "");
    if (!next) {
      if (IsDialogCanceled(next.error())) break;
      return std::unexpected(next.error());
    }
    chosen.push_back(std::move(*next));
  }
  return chosen;
}

Result<std::string> TerminalDialogs::OpenFolder(const FileDialog& dialog) {
  ASSIGN_OR_RETURN(Terminal terminal, Terminal::open());
  return askPath(terminal, dialog, Want::Folder, "\nChoose a folder");
}

Result<std::string> TerminalDialogs::SaveFile(const FileDialog& dialog) {
  ASSIGN_OR_RETURN(Terminal terminal, Terminal::open());
  return askPath(terminal, dialog, Want::NewFile, "\nSave as");
}

Result<std::string> TerminalDialogs::Choose(std::string_view title, std::string_view text,
                                            std::span<const std::string> items) {
  ASSIGN_OR_RETURN(Terminal terminal, Terminal::open());
  std::string list = title.empty() ? "\n" : fmt::format("\n{}\n", title);
  list += fmt::format("{}\n", text);
  // Items are numbered from 1.
  for (size_t i = 0; i < items.size(); ++i) list += fmt::format("  {}) {}\n", i + 1, items[i]);
  TRY(terminal.write(list));
  for (;;) {
    ASSIGN_OR_RETURN(std::string answer, terminal.ask("Number (empty to cancel): "));
    const std::string_view word = common::text::trimSpace(answer);
    if (word.empty()) return std::unexpected(DialogCanceled());
    size_t number = 0;
    // from_chars must consume the whole word, so "2x", "0" and "-1" are all refused. With three
    // items, "2" returns items[1]. With no items, every number is refused and only an empty answer
    // ends the prompt.
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), number);
    if (ec == std::errc() && end == word.data() + word.size() && number >= 1 && number <= items.size()) {
      return items[number - 1];
    }
    TRY(terminal.write(fmt::format("Choose a number from 1 to {}.\n", items.size())));
  }
}

}  // namespace rix::platform::posix
