// The shipped programs as Windows starts them. Windows hands main() its
// arguments in the ANSI code page, so each program reads its command line
// again as UTF-8: a file named outside that code page is still found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "build/build_config.h"
#include "platform/executable.h"
#include "platform/path_style.h"
#include "platform/process_runner.h"
#include "platform/read_file.h"
#include "support/matchers.h"
#include "support/pki.h"
#include "support/temp_dir.h"

namespace rix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A folder name no ANSI code page holds whole: "Zoë", "日本" and a letter
// outside the Basic Multilingual Plane.
constexpr std::string_view kFolder = "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xf0\x9d\x92\x9c";

// Runs the program `name` built beside this test with `arguments`.
platform::ProcessResult runProgram(std::string_view name, std::vector<std::string> arguments) {
  Result<fs::path> self = platform::executablePath();
  if (!self) ADD_FAILURE() << self.error().message();
  platform::ProcessRequest request;
  request.program = self.value_or(fs::path()).parent_path() / platform::pathFromUtf8(fmt::format("{}.exe", name));
  request.arguments = std::move(arguments);
  request.timeLimit = std::chrono::minutes(1);
  Result<platform::ProcessResult> result = platform::ProcessRunner::run(request);
  if (!result) ADD_FAILURE() << name << ": " << result.error().message();
  return result.value_or(platform::ProcessResult{});
}

TEST(Programs, ArgumentsArriveWholeInAnyCodePage) {
  // The echo program has no manifest, so it runs in the ANSI code page;
  // quotes, backslashes and empty arguments must survive the command line.
  const std::vector<std::string> arguments = {std::string(kFolder), "say \"hi\"", "C:\\dir\\", "", "a\tb"};
  std::string expected;
  for (const std::string& argument : arguments) {
    for (unsigned char c : argument) expected += fmt::format("{:02x}", c);
    expected += '\n';
  }
  platform::ProcessResult r = runProgram("arguments_echo", arguments);
  EXPECT_EQ(r.exitCode, 0) << r.error;
  std::erase(r.output, '\r');
  EXPECT_EQ(r.output, expected);
}

TEST(Programs, SyncPrintsItsVersionLine) {
  const platform::ProcessResult r = runProgram("sync", {"--version"});
  EXPECT_EQ(r.exitCode, 0) << r.error;
  EXPECT_EQ(r.output, fmt::format("{} v{}\n", build::kToolName, build::kVersion));
}

TEST(Programs, SyncRunFindsAWorkerNamedOutsideTheCodePage) {
  TempDir dir;
  // Asking to stop (status 3) shows the file ran: a name that did not
  // reach the program whole would run as script text and fail (status 1).
  const fs::path worker = dir.write(fmt::format("{}/{}.js", kFolder, kFolder), "cfg => false");
  const platform::ProcessResult r = runProgram("sync-run", {worker.string()});
  EXPECT_EQ(r.exitCode, 3) << r.error;
  EXPECT_EQ(r.error, "");
}

TEST(Programs, SyncPayloadReadsAndWritesFilesNamedOutsideTheCodePage) {
  TempDir dir;
  const fs::path source = dir.write(fmt::format("{}/news.js", kFolder), "console.log('news');\n");
  const fs::path key = dir.write(fmt::format("{}/key.txt", kFolder), "Qr1j1dLsEbbB6UTKoho6VKv7VPxkloLC80StAPcRDQk=\n");
  const fs::path sealed = source.parent_path() / platform::pathFromUtf8(fmt::format("{}.dll", kFolder));
  const platform::ProcessResult r =
      runProgram("sync-payload", {"--key-file", key.string(), "--sign-key", pkiFile("signer-ec256.key.pem").string(),
                                  "--chain", pkiFile("signer-ec256.chain.pem").string(), source.string(),
                                  sealed.string()});
  EXPECT_EQ(r.exitCode, 0) << r.error;
  EXPECT_THAT(r.output, HasSubstr(kFolder));
  Result<std::string> written = platform::ReadFile(sealed);
  ASSERT_THAT(written, Succeeded());
  EXPECT_GT(written->size(), 100u);
}

}  // namespace
}  // namespace rix::testing
