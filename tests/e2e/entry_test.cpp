// The built `sync` run as a user runs it: arguments in; standard output,
// standard error and the exit status out.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build/build_config.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::sync {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using rix::testing::ProgramExit;
using rix::testing::runProgram;
using rix::testing::Subprocess;
using rix::testing::TempDir;

// kLauncher is copied under other names by ExplorerStart so that it becomes the tool's parent
// process.
const std::string kSync = SYNC_BINARY_DIR "/bin/sync";
const std::string kLauncher = SYNC_BINARY_DIR "/bin/parent_launcher";

// What upgrade says where no manager executable lies beside the build.
const std::string kNoManager = "cannot start " SYNC_BINARY_DIR "/rix.exe: no such file or directory";

// The exact text --version prints, newline included, compared whole.
std::string versionLine() { return fmt::format("{} v{}\n", build::kToolName, build::kVersion); }
// The leading newline means EndsWith also checks that the help ends with a blank line before the
// docs line.
std::string docsLine() { return fmt::format("\nAdditional help available at {}\n", build::kDocsUrl); }
// The whole output expected when a desktop parent starts the tool with arguments, including the
// prompt the tool then waits on.
std::string shellMessage() {
  return fmt::format("{} v{} should be run from a shell/terminal.\nPress 'Enter' to exit...\n", build::kToolName,
                     build::kVersion);
}

// The tool path is inserted as argv[0]; `input` is fed on standard input.
ProgramExit sync(std::vector<std::string> args, std::string_view input = {}) {
  args.insert(args.begin(), kSync);
  return runProgram(args, input);
}

// Gives SCOPED_TRACE a printable form of an argument list, so a failing case in a loop names its
// arguments.
std::string describe(const std::vector<std::string>& args) { return ::testing::PrintToString(args); }

// The command words listed under "Subcommands:" in a help text.
std::vector<std::string> listedCommands(const std::string& help) {
  std::vector<std::string> words;
  // Help without a "Subcommands:" heading yields an empty list, which makes ElementsAre fail
  // cleanly.
  std::size_t at = help.find("Subcommands:");
  if (at == std::string::npos) return words;
  std::istringstream in(help.substr(at));
  std::string line;
  // This drops the heading line. Reading then stops at the first line not indented by two spaces,
  // and each indented line adds its first word: "  news   Show news" adds "news".
  std::getline(in, line);
  while (std::getline(in, line) && line.starts_with("  ")) std::istringstream(line) >> words.emplace_back();
  return words;
}

// No arguments prints the root help on standard output yet exits 1. r.out is then the reference
// for every help variant below.
TEST(Entry, NoArgumentsShowsTheRootHelpWithTheVersionFlag) {
  ProgramExit r = sync({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith(fmt::format("{}\nv{}\n", build::kDescription, build::kVersion)));
  EXPECT_THAT(r.out, EndsWith(docsLine()));
  EXPECT_THAT(r.out, HasSubstr("-v,--version"));
  EXPECT_THAT(r.out, HasSubstr("Display the version of rix."));
  // ElementsAre also checks the order in which the help lists the commands.
  EXPECT_THAT(listedCommands(r.out),
              ElementsAre("news", "releases", "upgrade", "doctor", "update", "reshim", "subscribe"));

  // Help asked for first wins over a version flag after it.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                        {"-h"},
                                        {"help"},
                                        {"-h", "-v"},
                                        {"--help", "--version"},
                                        {"help", "-v"}}) {
    SCOPED_TRACE(describe(args));
    // Each variant must print exactly the help shown for no arguments, so a trailing -v or
    // --version is neither acted on nor reported.
    ProgramExit same = sync(args);
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.out, r.out);
    EXPECT_EQ(same.err, "");
  }
}

TEST(Entry, VersionIsAnsweredBeforeAnythingElse) {
  // Version wins even over an unknown flag, over -h, or over a later command with a bad --since.
  // It exits 0 and writes nothing to standard error.
  for (std::vector<std::string> args : {std::vector<std::string>{"version"},
                                        {"-v"},
                                        {"--version"},
                                        {"--version", "--bogus"},
                                        {"-v", "-h"},
                                        {"-v", "news", "--since", "bad"}}) {
    SCOPED_TRACE(describe(args));
    ProgramExit r = sync(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, versionLine());
    EXPECT_EQ(r.err, "");
  }
}

TEST(Entry, AFirstArgumentThatIsAnUnknownFlagIsNamed) {
  // An unknown first flag is reported on standard output, not standard error, with status 1.
  // "--since" is unknown here because it belongs only to news, and "--background=1" is not taken
  // as --background.
  for (std::string flag : {"-x", "-", "--Help", "-V", "--since", "--background=1"}) {
    SCOPED_TRACE(flag);
    ProgramExit r = sync({flag, "news"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, fmt::format("Unknown flag: {}\n", flag));
    EXPECT_EQ(r.err, "");
  }
}

// Every malformed use must print exactly the command's own help and nothing else. 2026-02-30
// checks that a well-formed but impossible date is refused like a malformed one.
TEST(Entry, UsageErrorsShowTheCommandsHelpAndNoParserMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string command;  // whose help is shown
  } cases[] = {
      {{"news", "-x"}, "news"},
      {{"news", "--since", "yesterday"}, "news"},
      {{"news", "--since", "2026-02-30T00:00:00Z"}, "news"},
      {{"news", "--since"}, "news"},
      {{"releases", "--since", "2020-01-01"}, "releases"},
      {{"upgrade", "--payload"}, "upgrade"},
      {{"doctor", "--list=perhaps"}, "doctor"},
      {{"update", "now"}, "update"},
      {{"subscribe", "a@example.com", "b@example.com"}, "subscribe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    // The reference text is what asking for the command's help prints. The ASSERT drops a case
    // whose help lacks the docs line, since comparing against it would prove nothing.
    ProgramExit asked = sync({c.command, "--help"});
    ASSERT_THAT(asked.out, EndsWith(docsLine()));
    ProgramExit r = sync(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asked.out);
    EXPECT_EQ(r.err, "");
  }
}

// Same opening and ending as the no-argument help, but this one must not offer --version.
TEST(Entry, AnUnknownCommandShowsTheRootHelpWithoutTheVersionFlag) {
  ProgramExit r = sync({"bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith(fmt::format("{}\nv{}\n", build::kDescription, build::kVersion)));
  EXPECT_THAT(r.out, EndsWith(docsLine()));
  EXPECT_THAT(r.out, Not(HasSubstr("--version")));
}

TEST(Entry, ACommandErrorGoesToStandardErrorWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      // No manager beside this build: its version cannot be asked.
      {{"upgrade", "--check", "--payload", "next.cbor"}, kNoManager},
  };
  // Command failures print only their message and a newline, on standard error, with nothing on
  // standard output.
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    ProgramExit r = sync(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error + "\n");
  }
}

// Releasing the console drops a terminal only: output redirected to a pipe
// is the caller's and still arrives, wherever the flag stands.
TEST(Entry, BackgroundModeKeepsRedirectedOutput) {
  // The reference output for the cases that must behave like a run with no arguments.
  ProgramExit help = sync({});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--background"}, 1, help.out, ""},  // like no arguments
      {{"--background", "--background"}, 1, help.out, ""},
      {{"upgrade", "--background", "--check"}, 1, "", kNoManager + "\n"},
      {{"--background", "upgrade"}, 1, "", kNoManager + "\n"},
      {{"--background", "--version"}, 0, versionLine(), ""},
      {{"--background", "-x"}, 1, "Unknown flag: -x\n", ""},
      {{"news", "--since", "2020-01-01T00:00:00Z", "--background", "-x"}, 1, sync({"news", "--help"}).out, ""},
  };
  // Whole outputs are compared, so background mode must neither drop nor add text when the streams
  // are pipes. In the news case, --background placed before -x still yields news' help.
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    ProgramExit r = sync(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Runs the tool with standard output and error on a pipe nobody reads.
int statusWithoutAReader(const std::vector<std::string>& args) {
  // Returns -1 when pipe or fork fails, so such a failure cannot match any expected status.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // Closing the read end before forking leaves no reader in either process, so the child's first
  // write meets a broken pipe.
  close(fds[0]);
  pid_t pid = fork();
  if (pid == 0) {
    // As from a shell: SIGPIPE with its default action, not blocked.
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipeSignal, nullptr);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    // execv needs a null-terminated array of mutable char pointers; `all` owns the strings they
    // point into for the whole call.
    std::vector<char*> argv;
    std::vector<std::string> all = args;
    all.insert(all.begin(), kSync);
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit skips atexit handlers and flushing stdio buffers copied from the test process; 127
    // marks a failed exec.
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) return -1;
  int status = 0;
  // waitpid is retried only when a signal interrupted it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal maps to 128 plus the signal number, as shells report it, so a SIGPIPE death
  // can never equal the expected 0 or 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Entry, AClosedPipeDoesNotEndTheToolWithASignal) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--version"}, 0}, {{"--help"}, 1}, {{"news", "-x"}, 1}, {{"-x"}, 1}, {{"news"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    EXPECT_EQ(statusWithoutAReader(c.args), c.status);
  }
}

// A copy of the launcher under `name`: a parent program of that name.
class ExplorerStart : public ::testing::Test {
 protected:
  // skip_existing lets repeated calls with one name reuse the first copy. Differently cased names
  // each get their own file.
  std::string parent(std::string_view name) {
    std::filesystem::path copy = dir_.path() / name;
    std::filesystem::copy_file(kLauncher, copy, std::filesystem::copy_options::skip_existing);
    return copy.string();
  }

  ProgramExit startedBy(std::string_view name, std::vector<std::string> args, std::string_view input = {}) {
    // The launcher gets the tool's path and the arguments after it, so the tool runs as a child of
    // a program called `name`.
    args.insert(args.begin(), {parent(name), kSync});
    // A registry and data folders of the test's own for the doctor, and
    // downloads through a closed loopback port should its update run.
    return runProgram(args, input,
                      {.env = {"RIX_REGISTRY_DIR=" + (dir_.path() / "registry").string(),
                               "LOCALAPPDATA=" + (dir_.path() / "local").string(), "HTTPS_PROXY=http://127.0.0.1:9",
                               "HTTP_PROXY=http://127.0.0.1:9", "NO_PROXY="}});
  }

  // Holds the launcher copies, the registry and the local data folder of a single test.
  TempDir dir_;
};

// The name matches regardless of case. The "\n" input answers the final prompt; with an empty data
// folder the doctor finds no check files.
TEST_F(ExplorerStart, ADoubleClickRunsTheDoctor) {
  for (std::string_view name : {"explorer.exe", "EXPLORER.EXE", "Explorer.Exe"}) {
    SCOPED_TRACE(name);
    ProgramExit r = startedBy(name, {}, "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, EndsWith("No check files found.\n\nPress 'Enter' to exit...\n"));
  }
}

// With any arguments, a desktop start only prints the shell message and exits 0, even for help and
// usage errors.
TEST_F(ExplorerStart, OtherArgumentsAskForAShellAndWaitForEnter) {
  for (std::vector<std::string> args : {std::vector<std::string>{"news"}, {"help"}, {"-h"}, {"news", "-x"}}) {
    SCOPED_TRACE(describe(args));
    ProgramExit r = startedBy("explorer.exe", args, "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, shellMessage());
    EXPECT_EQ(r.err, "");
  }
  // End of input ends the wait as well.
  ProgramExit closed = startedBy("explorer.exe", {"news"});
  // No input was given, so standard input is at end of file at once and the wait ends with status
  // 0.
  EXPECT_EQ(closed.status, 0);
  EXPECT_EQ(closed.out, shellMessage());
}

// The pid of a child of `parent`, or 0.
pid_t childOf(pid_t parent) {
  // Scans every /proc entry; entries without a readable stat file fail the getline and are
  // skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // The command name in parentheses may itself contain spaces or ')', so parsing starts after
    // the last ')', where the state and then the parent pid follow.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    // Returns the first match in directory order, so a parent with several children yields any one
    // of them.
    if (ppid == parent) return std::stoi(entry.path().filename().string());
  }
  return 0;
}

// Whether `pid` is blocked reading its standard input.
bool readingStandardInput(pid_t pid) {
  // The file holds the number of the system call the process is blocked in, then its first
  // argument in hex; read with 0x0 means a read on descriptor 0. If the file cannot be read,
  // number stays -1 and the result is false.
  std::ifstream in(fmt::format("/proc/{}/syscall", pid));
  long number = -1;
  std::string fd;
  in >> number >> fd;
  return number == SYS_read && fd == "0x0";
}

TEST_F(ExplorerStart, TheMessageWaitsForEnterBeforeExiting) {
  Subprocess launcher({parent("explorer.exe"), kSync, "news"});
  // The message alone does not prove that the tool waits; it must also be seen blocked reading
  // standard input before Enter is sent.
  ASSERT_TRUE(launcher.waitForOutput("Press 'Enter' to exit...\n"));
  pid_t tool = 0;
  bool waiting = false;
  // Bounded poll: the tool must reach its read of standard input.
  for (int i = 0; i < 10000 && !waiting; ++i) {
    // Up to 10000 tries, 1 ms apart plus the /proc scan; the child pid is looked up again only
    // until it is found.
    if (tool == 0) tool = childOf(launcher.pid());
    waiting = tool != 0 && readingStandardInput(tool);
    if (!waiting) usleep(1000);
  }
  ASSERT_TRUE(waiting) << "the tool did not wait for standard input";
  // One newline must end the wait; the tool then exits 0 and nothing beyond the message has been
  // printed.
  launcher.write("\n");
  ProgramExit r = launcher.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, shellMessage());
}

TEST_F(ExplorerStart, VersionAndBackgroundGoOnAsUsual) {
  // --version is answered at once even under a desktop parent, with no message or wait.
  ProgramExit version = startedBy("explorer.exe", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, versionLine());

  // In background mode there is no message: the command runs (and fails,
  // for now).
  ProgramExit background = startedBy("explorer.exe", {"upgrade", "--background"});
  // The background command runs as it would from a shell, so upgrade reports the missing manager
  // on standard error.
  EXPECT_EQ(background.status, 1);
  EXPECT_EQ(background.out, "");
  EXPECT_EQ(background.err, kNoManager + "\n");
}

// Only the exact name explorer.exe, in any case, counts; these near names get the plain
// no-argument help with status 1.
TEST_F(ExplorerStart, OtherParentsAreNotTheDesktop) {
  for (std::string_view name : {"explorer", "explorer.exe.old", "iexplorer.exe"}) {
    SCOPED_TRACE(name);
    ProgramExit r = startedBy(name, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, EndsWith(docsLine()));
    EXPECT_EQ(r.err, "");
  }
}

// Runs the tool with `args` in a new session on a pseudo-terminal after
// `prepare` has arranged the child's descriptors; returns what reached the
// terminal and the exit status.
struct TerminalRun {
  // Everything read from the pseudo-terminal's master side after the child exits.
  std::string terminal;
  // Stays -1 when forkpty fails.
  int status = -1;
};

// argv is built before forking, so the child only runs prepare and execv.
TerminalRun onTerminal(const std::function<void()>& prepare, std::vector<std::string> args = {"--version"}) {
  args.insert(args.begin(), kSync);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  // forkpty makes the child a session leader whose controlling terminal and standard streams are
  // the slave side; prepare can then close or redirect them before exec.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    prepare();
    execv(argv[0], argv.data());
    _exit(127);
  }
  TerminalRun run;
  if (pid < 0) return run;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Once the terminal's last user is gone, reading drains what it was sent
  // and then fails.
  char buffer[256];
  // The loop ends on 0 and on -1 alike, so the failing read that ends the drain is not treated as
  // an error.
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) run.terminal.append(buffer, static_cast<size_t>(n));
  close(master);
  return run;
}

TEST(Console, WithoutInheritedStreamsOutputReachesTheTerminal) {
  // With standard output and error closed, the version must still reach the terminal, so the tool
  // has to find the terminal some other way than through those descriptors.
  TerminalRun run = onTerminal([] {
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.terminal, HasSubstr(fmt::format("{} v{}", build::kToolName, build::kVersion)));
}

TEST(Console, RedirectedOutputStaysRedirectedInBothModes) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"--version", "--background"}}) {
    SCOPED_TRACE(describe(args));
    TempDir dir;
    std::string file = (dir.path() / "out.txt").string();
    TerminalRun run = onTerminal(
        [&] {
          // Only standard output goes to the file; standard error and input stay on the terminal,
          // which must receive nothing in either mode.
          int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          dup2(fd, STDOUT_FILENO);
        },
        args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.terminal, "");
    std::ifstream in(file);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, versionLine());
  }
}

TEST(Console, BackgroundModeDropsTheTerminal) {
  // All streams are on the terminal here, yet background mode writes nothing to it, not even news'
  // failure output, and still exits 1.
  TerminalRun run = onTerminal([] {}, {"news", "--background"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.terminal, "");
}

}  // namespace
}  // namespace rix::sync
