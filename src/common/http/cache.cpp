#include "common/http/cache.h"

#include <cstdlib>
#include <system_error>

#include "common/fs/hide_directory.h"
#include "common/http/inputs.h"
#include "common/http/normalize.h"
#include "common/http/os_error.h"
#include "common/text/text.h"
#include "platform/executable.h"
#include "platform/read_file.h"

namespace rix::common::http {

using errors::fail;
using errors::failf;

namespace fs = std::filesystem;

std::string expandPercentReferences(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto open = text.find('%', i);
    if (open == std::string_view::npos) break;
    auto close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    std::string name(text.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value != nullptr) {
      out += value;
      i = close + 1;
    } else {
      // Left as written; the closing "%" may open the next reference.
      out.append(text.substr(open, close - open));
      i = close;
    }
  }
  out.append(text.substr(i));
  return out;
}

fs::path cleanPath(const fs::path& path) {
  fs::path clean = path.lexically_normal();
  if (clean.empty()) return ".";
  std::string s = clean.string();
  while (s.size() > 1 && s.back() == fs::path::preferred_separator) s.pop_back();
  return s;
}

Result<fs::path> GetCacheDir() {
  std::string root = expandPercentReferences(text::trimSpace(readHttpSettings().root));
  ASSIGN_OR_RETURN(fs::path exe, platform::executablePath());
  fs::path base = root.empty() ? exe.parent_path() : cleanPath(root).parent_path();
  fs::path dir = base / ".cache" / "http";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(pathError("mkdir", dir, ec));
  (void)common::fs::HideDirectory(dir.parent_path());
  (void)common::fs::HideDirectory(dir);
  return dir;
}

void pruneURLCacheEntries(const fs::path& dir, std::string_view prefix, const fs::path& keep) {
  std::error_code ec;
  std::string keepText = text::caseFold(keep.string());
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    if (!it->path().filename().string().starts_with(prefix)) continue;
    if (text::caseFold(it->path().string()) == keepText) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

std::optional<CachedEntry> FindCachedForURL(std::string_view url) {
  auto dir = GetCacheDir();
  if (!dir) return std::nullopt;
  auto normalized = normalizeURL(url);
  if (!normalized) return std::nullopt;
  std::string prefix = cacheFilePrefix(*normalized);

  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> best;
  fs::file_time_type bestTime{};
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    if (!it->is_regular_file(entryError)) continue;
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    fs::file_time_type modified = it->last_write_time(entryError);
    if (entryError) continue;
    if (!best || modified > bestTime || (modified == bestTime && name < best->filename().string())) {
      best = it->path();
      bestTime = modified;
    }
  }
  if (!best) return std::nullopt;

  auto content = platform::ReadFile(*best);
  if (!content || content->empty()) return std::nullopt;
  return CachedEntry{std::move(*content), best->filename().string().substr(prefix.size()), bestTime};
}

}  // namespace rix::common::http
