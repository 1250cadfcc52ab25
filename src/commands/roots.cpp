/*
 * Derives the installation's directories. The program root comes from the running executable's
 * path. The install root comes from the `root` setting, and the data, sync and metadata roots are
 * each built on it in turn. Setting errors are wrapped once in installRoot and then pass unchanged
 * through every root derived from it.
 */
#include "commands/roots.h"

#include <string>
#include <variant>

#include "common/fs/clean_path.h"
#include "common/settings/settings.h"
#include "common/text/text.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/path_style.h"

namespace rix::sync::commands {
namespace {

namespace fs = std::filesystem;
using common::errors::fail;
using common::errors::wrap;
using common::fs::CleanPath;
using common::fs::DirPath;

// The type a non-text setting value has, as the message names it.
std::string_view typeName(const common::settings::Value& v) {
  // Each alternative of a setting value gets a fixed name. Only non-string values reach the error
  // message.
  struct {
    std::string_view operator()(const std::string&) const { return "string"; }
    std::string_view operator()(const common::settings::Strings&) const { return "[]string"; }
    std::string_view operator()(bool) const { return "bool"; }
    std::string_view operator()(std::uint64_t) const { return "uint64"; }
    std::string_view operator()(const common::registry::Bytes&) const { return "[]uint8"; }
    std::string_view operator()(const common::registry::KeyTree&) const { return "map[string]interface {}"; }
  } name;
  return std::visit(name, v);
}

}  // namespace

Result<fs::path> programRoot() {
  auto exe = platform::executablePath();
  if (!exe) return fail(wrap("failed to resolve program root", exe.error()));
  // With the executable at C:\a\bin\tool.exe, cleaning C:\a\bin\.. gives C:\a.
  return platform::pathFromUtf8(CleanPath((exe->parent_path() / "..").string()));
}

Result<fs::path> installRoot() {
  auto value = common::settings::Get("root");
  if (!value) return fail(wrap("failed to resolve install root", value.error()));
  // An absent setting is reported just like a blank one below.
  if (!value->has_value()) return fail("install root is empty");
  const auto* text = std::get_if<std::string>(&**value);
  if (text == nullptr) return common::errors::failf("install root is {}, not string", typeName(**value));
  // Expands $-form references, where runtimeInstallRoot expands the %-form. Trimming comes after
  // expansion, so a reference that expands to whitespace also gives "install root is empty".
  const std::string expanded(common::text::trimSpace(platform::ExpandReferences(*text, platform::ReferenceForm::Dollar)));
  if (expanded.empty()) return fail("install root is empty");
  return platform::pathFromUtf8(CleanPath(expanded));
}

Result<fs::path> dataRoot() {
  ASSIGN_OR_RETURN(fs::path install, installRoot());
  return platform::pathFromUtf8(DirPath(install.string()));
}

Result<fs::path> syncRoot() {
  ASSIGN_OR_RETURN(fs::path data, dataRoot());
  return data / ".sync";
}

Result<fs::path> metadataRoot() {
  ASSIGN_OR_RETURN(fs::path data, dataRoot());
  return data / ".cache" / "metadata";
}

Result<fs::path> syncAssetPath(std::initializer_list<std::string_view> parts) {
  ASSIGN_OR_RETURN(fs::path path, syncRoot());
  // Each part is converted from UTF-8 and appended in turn: {"checks", "manifest.json"} gives
  // <sync root>/checks/manifest.json.
  for (std::string_view part : parts) path /= platform::pathFromUtf8(part);
  return path;
}

}  // namespace rix::sync::commands
