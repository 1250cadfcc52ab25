// Prompts and dialog boxes on a terminal: sync-run in a session of its own
// whose controlling terminal is a pseudo-terminal the test types into, as
// a user without a display would.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/built_tools.h"
#include "support/temp_dir.h"

namespace rix::sync::worker::global {
namespace {

using rix::testing::kSyncRun;

// Runs sync-run in a forked child whose output goes to a pseudo-terminal; the test reads that
// output into `screen_` and types on the master side.
class TerminalSession {
 public:
  // `script` run by sync-run; without `terminal` the session has none and
  // the output still comes here.
  explicit TerminalSession(const std::string& script, bool terminal = true) {
    int slave = -1;
    // On failure no child is started and master_ stays -1.
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    // setsid gives the child a session of its own with no controlling terminal, so TIOCSCTTY can
    // then make the slave its controlling terminal.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      if (terminal) ::ioctl(slave, TIOCSCTTY, 0);
      // Without a terminal, input is /dev/null, but output still goes to the slave so the test can
      // read it.
      const int in = terminal ? slave : ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(slave, 1);
      ::dup2(slave, 2);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::execl(kSyncRun.c_str(), kSyncRun.c_str(), script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(slave);
  }
  // Kills and reaps the child unless finish has already reaped it, since finish sets pid_ to -1.
  ~TerminalSession() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Reads until the screen shows `text`; false when the program's output
  // ends first or a generous bound passes.
  bool waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (screen_.find(text) == std::string::npos) {
      // The time left is used as the poll timeout, so the wait never runs past the deadline.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
    return true;
  }
  // Keys reach the program as terminal input: "\n" ends a line, and "\x04" at the start of a line
  // is end of input.
  void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  // Reads to the end and reaps the program; its exit status.
  int finish() {
    // Drains output until the program's side closes or 30 seconds pass without output.
    while (readSome(30000)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child killed by a signal reports 128 plus its number, as shells do; SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Everything shown so far, line ends as "\n".
  const std::string& screen() const { return screen_; }

 private:
  bool readSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    // A timeout or poll error counts as no more output.
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the program has gone
    for (ssize_t i = 0; i < n; ++i) {
      // The terminal turns each "\n" into "\r\n" on output; dropping '\r' lets tests match plain
      // "\n".
      if (buffer[i] != '\r') screen_ += buffer[i];
    }
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

// An empty line keeps the default, "YES" counts as yes, and the icon ' WARN ' is shown as
// "warning".
TEST(TerminalDialogsTest, AnswersReachTheScript) {
  TerminalSession s(R"(
      const name = prompt('Your name', 'Bob');
      const kept = prompt('City', 'Oslo');
      const sure = confirm('Sure?');
      alert('saved', '', ' WARN ');
      console.log('got', name, kept, sure);)");
  ASSERT_TRUE(s.waitFor("Your name [Bob]: ")) << s.screen();
  s.type("Ada\n");
  ASSERT_TRUE(s.waitFor("City [Oslo]: "));
  s.type("\n");
  ASSERT_TRUE(s.waitFor("Sure? [y/N] "));
  s.type("YES\n");
  ASSERT_TRUE(s.waitFor("[Rix] warning: saved\nPress Enter to continue. "));
  s.type("\n");
  EXPECT_EQ(s.finish(), 0);
  EXPECT_NE(s.screen().find("got Ada Oslo true\n"), std::string::npos) << s.screen();
}

// End of input cancels prompt and secret, which throw "dialog canceled"; confirm answered "n"
// returns false without throwing.
TEST(TerminalDialogsTest, CancelsAreTheScriptsToHandle) {
  TerminalSession s(R"(
      try { prompt('Name'); } catch (e) { console.log('prompt:', e.message); }
      console.log('confirm:', confirm('Sure?'));
      try { secret('Token'); } catch (e) { console.log('secret:', e.message); })");
  ASSERT_TRUE(s.waitFor("Name: "));
  s.type("\x04");  // end of input
  ASSERT_TRUE(s.waitFor("Sure? [y/N] "));
  s.type("n\n");
  ASSERT_TRUE(s.waitFor("Token: "));
  s.type("\x04");
  EXPECT_EQ(s.finish(), 0);
  EXPECT_NE(s.screen().find("prompt: dialog canceled\n"), std::string::npos) << s.screen();
  EXPECT_NE(s.screen().find("confirm: false\n"), std::string::npos);
  EXPECT_NE(s.screen().find("secret: dialog canceled\n"), std::string::npos);
}

// secret turns echo off while the password is typed and back on afterwards.
TEST(TerminalDialogsTest, APasswordIsNotEchoed) {
  TerminalSession s("console.log('length', secret('Token').length); console.log('echo', prompt('Shown'));");
  ASSERT_TRUE(s.waitFor("Token: "));
  s.type("hunter2\n");
  ASSERT_TRUE(s.waitFor("Shown: "));
  s.type("visible\n");
  EXPECT_EQ(s.finish(), 0);
  // The typed password never reaches the screen, but its length of 7 shows the script still got
  // it.
  EXPECT_EQ(s.screen().find("hunter2"), std::string::npos) << s.screen();
  EXPECT_NE(s.screen().find("length 7\n"), std::string::npos) << s.screen();
  // Echo is back for the next question.
  EXPECT_NE(s.screen().find("Shown: visible\n"), std::string::npos);
}

// Only the string items are listed, so 1 and null drop out and apple and pear become 1 and 2; an
// out-of-range number is asked again, and an empty line cancels to null.
TEST(TerminalDialogsTest, ListAndSelect) {
  rix::testing::TempDir dir;
  // The upper-case extension checks that the '*.txt' filter matches regardless of case.
  const std::string file = dir.write("notes.TXT", "x").string();
  TerminalSession s(R"(
      import dialog from 'dialog';
      console.log('chose', dialog.list('Pick one', [1, 'apple', null, 'pear'], { title: 'Fruit' }));
      console.log('none', dialog.list('Again', ['a']));
      console.log('file', dialog.select(')" + dir.path().string() + R"(', { filter: { Text: ['*.txt'] } }));
      console.log('many', JSON.stringify(dialog.select({ multiple: true })));)");
  ASSERT_TRUE(s.waitFor("Fruit\nPick one\n  1) apple\n  2) pear\nNumber (empty to cancel): ")) << s.screen();
  s.type("3\n");
  ASSERT_TRUE(s.waitFor("Choose a number from 1 to 2.\nNumber (empty to cancel): "));
  s.type("2\n");
  ASSERT_TRUE(s.waitFor("Again\n  1) a\nNumber (empty to cancel): "));
  s.type("\n");
  ASSERT_TRUE(s.waitFor("Text (*.txt)\nPath (empty to cancel): "));
  // A relative name is looked up in the starting directory; a missing file is asked for again.
  s.type("missing.txt\n");
  ASSERT_TRUE(s.waitFor("no such file\nPath (empty to cancel): "));
  s.type("notes.TXT\n");
  // Multiple selection asks for one path after another until an empty line, and returns them as an
  // array.
  ASSERT_TRUE(s.waitFor("Open files, one path at a time"));
  ASSERT_TRUE(s.waitFor("Path (empty to cancel): "));
  s.type(file + "\n");
  ASSERT_TRUE(s.waitFor("Another file, or an empty path when done."));
  ASSERT_TRUE(s.waitFor("Path (empty to cancel): "));
  s.type("\n");
  EXPECT_EQ(s.finish(), 0);
  // list returns the chosen item's text, not its number.
  for (const std::string& line : {std::string("chose pear\n"), std::string("none null\n"), "file " + file + "\n", "many [\"" + file + "\"]\n"}) {
    EXPECT_NE(s.screen().find(line), std::string::npos) << line << s.screen();
  }
}

TEST(TerminalDialogsTest, NoDisplayAndNoTerminalFailsAtOnce) {
  TerminalSession s(R"(
      try { prompt('Name'); } catch (e) { console.log('prompt:', e.message); }
      console.log('confirm:', confirm('Sure?'));)",
                    false);
  // Nothing is typed: confirm, outside any try, throws the same error, so the script ends with
  // status 1.
  EXPECT_EQ(s.finish(), 1);
  EXPECT_NE(s.screen().find("prompt: cannot show a dialog: no display and no terminal"), std::string::npos)
      << s.screen();
}

}  // namespace
}  // namespace rix::sync::worker::global
