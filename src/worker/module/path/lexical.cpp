/*
 * Implements the lexical path functions by scanning the text character by character under a Style.
 * volumeName splits off any drive or UNC prefix first. clean, dir and absolute then work only on
 * the rest and reattach the prefix with the style's separators. join and absolute both end in
 * clean, so their results are always in cleaned form.
 */
#include "worker/module/path/lexical.h"

#include <cctype>

namespace rix::sync::worker::module::path {
namespace {

bool isSeparator(char c, Style style) { return c == '/' || (style.backslashToo && c == '\\'); }

bool isDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Only characters the style counts as separators are rewritten, so under kPosix a backslash stays
// part of a name.
std::string withSeparators(std::string text, Style style) {
  for (char& c : text) {
    if (isSeparator(c, style)) c = style.separator;
  }
  return text;
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::string_view volumeName(std::string_view path, Style style) {
  if (!style.volumes) return {};
  // A letter followed by ':' is a drive, e.g. "c:foo" gives "c:".
  if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) return path.substr(0, 2);
  // "\\host\share": a host that is not "." or "?" (device paths), then a
  // share; the volume runs to the separator after the share.
  if (path.size() >= 5 && isSeparator(path[0], style) && isSeparator(path[1], style) &&
      !isSeparator(path[2], style) && path[2] != '.' && path[2] != '?') {
    size_t n = 3;
    while (n < path.size() - 1 && !isSeparator(path[n], style)) ++n;
    // The host ran to the end with no separator after it, as in \\hostname, so there is no share
    // and no volume.
    if (!isSeparator(path[n], style)) return {};
    ++n;  // past the separator after the host
    if (n < path.size() && !isSeparator(path[n], style)) {
      // A share that begins with '.' is not taken as a volume.
      if (path[n] == '.') return {};
      while (n < path.size() && !isSeparator(path[n], style)) ++n;
      // For \\srv\sh\dir the volume is \\srv\sh, without the separator that follows it.
      return path.substr(0, n);
    }
  }
  return {};
}

bool isAbsolute(std::string_view path, Style style) {
  const std::string_view volume = volumeName(path, style);
  if (!style.volumes) return !path.empty() && path[0] == '/';
  if (volume.empty()) return false;
  // A UNC volume is always absolute; a drive is absolute only with a separator after it, so "C:x"
  // is relative.
  if (volume.size() > 2) return true;  // UNC
  const std::string_view rest = path.substr(volume.size());
  return !rest.empty() && isSeparator(rest[0], style);
}

std::string clean(std::string_view original, Style style) {
  const std::string_view volume = volumeName(original, style);
  const std::string_view path = original.substr(volume.size());
  if (path.empty()) {
    // A bare share such as \\srv\sh is returned with no trailing separator or "."; a bare drive
    // "C:" becomes "C:.", and an empty path becomes ".".
    if (volume.size() > 2) return withSeparators(std::string(original), style);  // a UNC share
    return std::string(original) + ".";
  }
  const bool rooted = isSeparator(path[0], style);
  std::string out;
  out.reserve(path.size());
  size_t r = 0;
  size_t dotdot = 0;  // where ".." can no longer back up
  if (rooted) {
    out += style.separator;
    // Index 0 of out holds the root separator, and ".." can never pop below it.
    r = dotdot = 1;
  }
  const size_t n = path.size();
  while (r < n) {
    if (isSeparator(path[r], style)) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || isSeparator(path[r + 1], style))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSeparator(path[r + 2], style))) {
      r += 2;
      // Example: for "a/b/..", out is "a/b"; characters are popped back to the separator and then
      // the separator itself, leaving "a".
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != style.separator) out.pop_back();
        if (out.size() > dotdot && out.back() == style.separator) out.pop_back();
      } else if (!rooted) {
        if (!out.empty()) out += style.separator;
        out += "..";
        dotdot = out.size();
      }
    } else {
      // A separator goes before every element except the first, and none is added after a lone
      // root.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += style.separator;
      for (; r < n && !isSeparator(path[r], style); ++r) out += path[r];
    }
  }
  if (out.empty()) out = ".";
  return withSeparators(std::string(volume), style) + out;
}

std::string join(std::span<const std::string> elements, Style style) {
  std::string joined;
  for (const std::string& element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined += style.separator;
    joined += element;
  }
  return joined.empty() ? std::string() : clean(joined, style);
}

std::string base(std::string_view path, Style style) {
  if (path.empty()) return ".";
  while (!path.empty() && isSeparator(path.back(), style)) path.remove_suffix(1);
  path.remove_prefix(volumeName(path, style).size());
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1], style)) --i;
  path.remove_prefix(i);
  if (path.empty()) return std::string(1, style.separator);
  return std::string(path);
}

std::string dir(std::string_view path, Style style) {
  const std::string_view volume = volumeName(path, style);
  size_t i = path.size();
  while (i > volume.size() && !isSeparator(path[i - 1], style)) --i;
  const std::string cleaned = clean(path.substr(volume.size(), i - volume.size()), style);
  if (cleaned == "." && volume.size() > 2) return withSeparators(std::string(volume), style);
  return withSeparators(std::string(volume), style) + cleaned;
}

std::string absolute(std::string_view path, std::string_view workingDirectory, Style style) {
  if (isAbsolute(path, style)) return clean(path, style);
  const std::string_view volume = volumeName(path, style);
  const std::string_view cwdVolume = volumeName(workingDirectory, style);
  if (volume.empty() && !path.empty() && isSeparator(path[0], style)) {
    return clean(std::string(cwdVolume) + std::string(path), style);
  }
  if (!volume.empty() && !equalFoldAscii(volume, cwdVolume)) {
    // Another drive's working directory is unknown here: its root.
    return clean(std::string(volume) + style.separator + std::string(path.substr(volume.size())), style);
  }
  const std::string parts[] = {std::string(workingDirectory), std::string(path.substr(volume.size()))};
  return join(parts, style);
}

}  // namespace rix::sync::worker::module::path
