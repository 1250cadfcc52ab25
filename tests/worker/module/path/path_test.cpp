// The path module as workers see it on this host: '/' rules on Linux, backslash
// rules on Windows.
#include "worker/module/path/path.h"

#include <filesystem>

#include "platform/path_style.h"
#include "worker/module/script_fixture.h"

namespace rix::sync::worker {
namespace {

class PathModuleTest : public ScriptTest {};

// Quotes text as a JSON string by escaping only backslash and double quote, which is enough for
// the path text compared here.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST_F(PathModuleTest, FunctionsFollowTheHostRules) {
  // resolve of a relative path depends on the working directory, so the expected first element is
  // built from it.
  const std::string cwd = std::filesystem::current_path().string();
#ifdef _WIN32
  const std::string rest = R"(,"\\a\\c","","y","\\x","."])";
#else
  const std::string rest = R"(,"/a/c","","y","/x","."])";
#endif
  // resolve uses only its first argument: the expected value is the working directory joined with
  // "b", with 'unused' not applied. Joining with an empty last element drops it, and joining only
  // empty strings gives "".
  EXPECT_EQ(eval(R"(
      import path from 'path';
      globalThis.out = [path.resolve('a/../b', 'unused'), path.join('/a', 'b/../c', ''), path.join('', ''),
                        path.basename('/x/y/'), path.dirname('/x/y'), path.dirname('y')];)"),
            "[" + jsonString((platform::pathFromUtf8(cwd) / "b").string()) + rest);
}

TEST_F(PathModuleTest, BadArgumentsComeBackAsErrorValues) {
  const struct {
    std::string_view call, want;
  } cases[] = {
      {"resolve(5)", "Error: path.resolve argument must be a string"},
      {"join('a', null)", "Error: path.resolve argument must be a string"},
      {"basename()", "Error: path.resolve requires at least one argument"},
      {"dirname()", "Error: path.resolve requires at least one argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // Each bad call returns an Error value rather than throwing; join refuses a null element as
    // well.
    EXPECT_EQ(eval("import * as path from 'path'; globalThis.out = path." + std::string(c.call) + ";"), c.want);
  }
}

}  // namespace
}  // namespace rix::sync::worker
