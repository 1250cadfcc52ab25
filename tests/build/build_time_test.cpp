// A reconfigure stamps a new build time; only one object of the build may
// see it, on its command line or through a generated header, so that the
// stamp recompiles one file. Read from the build graph of this very build.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build/build_config.h"
#include "support/subprocess.h"

namespace rix::build {
namespace {

namespace fs = std::filesystem;

const fs::path kBinaryDir = SYNC_BINARY_DIR;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether `file`, a path as the build graph names it, is one the build
// generated and holds the build time.
class GeneratedFiles {
 public:
  bool holdBuildTime(const std::string& file) {
    auto [at, added] = seen_.try_emplace(file, false);
    if (added) {
      fs::path path = fs::path(file).is_absolute() ? fs::path(file) : kBinaryDir / file;
      path = path.lexically_normal();
      auto [end, _] = std::mismatch(kBinaryDir.begin(), kBinaryDir.end(), path.begin(), path.end());
      at->second = end == kBinaryDir.end() && contents(path).find(kBuildTime) != std::string::npos;
    }
    return at->second;
  }

 private:
  std::map<std::string, bool> seen_;
};

// Objects whose compile command holds the build time, named by the
// command's output as the build graph names them.
std::set<std::string> stampedByCommand() {
  std::set<std::string> out;
  auto commands = nlohmann::json::parse(contents(kBinaryDir / "compile_commands.json"));
  for (const auto& entry : commands) {
    std::string command = entry.value("command", "");
    if (command.find(kBuildTime) == std::string::npos) continue;
    std::size_t output = command.find(" -o ");
    out.insert(output == std::string::npos ? entry.value("file", "")
                                           : command.substr(output + 4, command.find(' ', output + 4) - output - 4));
  }
  return out;
}

// Objects that include a generated file holding the build time, from the
// header dependencies the build recorded: "target: #deps ..." lines, each
// followed by its dependencies, indented.
std::set<std::string> stampedByHeader() {
  rix::testing::ProgramExit deps =
      rix::testing::runProgram({SYNC_MAKE_PROGRAM, "-C", kBinaryDir.string(), "-t", "deps"});
  EXPECT_EQ(deps.status, 0) << deps.err;
  std::set<std::string> out;
  GeneratedFiles generated;
  std::istringstream lines(deps.out);
  std::string line, target;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      target = line.substr(0, line.find(": #deps"));
    } else if (generated.holdBuildTime(line.substr(line.find_first_not_of(' ')))) {
      out.insert(target);
    }
  }
  return out;
}

TEST(BuildTime, ReachesOneObjectOnly) {
  if (!SYNC_NINJA_BUILD) GTEST_SKIP() << "reads the dependencies Ninja records";
  ASSERT_FALSE(kBuildTime.empty());
  std::set<std::string> stamped = stampedByCommand();
  std::set<std::string> byHeader = stampedByHeader();
  stamped.insert(byHeader.begin(), byHeader.end());
  ASSERT_FALSE(stamped.empty()) << "no object holds this test's build time: the build is out of date";
  EXPECT_THAT(stamped, ::testing::ElementsAre(::testing::EndsWith("build_time.cpp.o")));
}

}  // namespace
}  // namespace rix::build
