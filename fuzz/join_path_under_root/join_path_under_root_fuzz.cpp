// JoinPathUnderRoot never gives a path outside its root. Input: the root,
// a line feed, the untrusted relative path (no line feed: a fixed root).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "syncsafe/paths.h"

namespace fs = std::filesystem;

namespace {

// Whether `path` lies at or below `root`, compared name by name after
// lexical normalisation, with no ".." left in it.
bool inside(const fs::path& root, const fs::path& path) {
  fs::path r = root.lexically_normal();
  fs::path p = path.lexically_normal();
  auto ri = r.begin();
  auto pi = p.begin();
  for (; ri != r.end(); ++ri) {
    if (ri->empty()) continue;  // the trailing separator of "dir/"
    if (*ri == ".") continue;
    if (pi == p.end() || *pi != *ri) return false;
    ++pi;
  }
  for (; pi != p.end(); ++pi) {
    if (*pi == "..") return false;
  }
  return !(r.is_relative() && p.is_absolute());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.find('\0') != std::string_view::npos) return 0;  // not a path on either system
  fs::path root = "/srv/root";
  std::string_view rel = input;
  if (size_t nl = input.find('\n'); nl != std::string_view::npos) {
    root = std::string(input.substr(0, nl));
    rel = input.substr(nl + 1);
  }
  if (root.lexically_normal().native().find("..") != std::string::npos) return 0;  // roots are trusted
  auto joined = rix::sync::syncsafe::JoinPathUnderRoot(root, rel);
  if (joined && !inside(root, *joined)) __builtin_trap();
  return 0;
}
