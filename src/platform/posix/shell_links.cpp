// Shell links on this system: Shell Link (.lnk) files in their binary form,
// written directly. A link holds the header, the target as a local path in
// its link information (with an unnamed fixed volume) and the working
// directory as a Unicode string; nothing else is recorded.
#include "platform/shell_links.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text/utf16.h"
#include "platform/os_error.h"

namespace rix::platform {

struct ShellLinks::Session {};

struct ShellLink::State {
  std::shared_ptr<ShellLinks::Session> session;  // held as long as the link is
  std::filesystem::path file;
  std::u16string target;
  std::u16string workingDirectory;
};

namespace {

using common::errors::fail;
using common::errors::Kind;

constexpr size_t kMaxPathUnits = 32767;

constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::array<std::uint8_t, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::uint32_t kHasLinkInfo = 0x02;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kIsUnicode = 0x80;
constexpr std::uint32_t kShowNormal = 1;

// Link information with the offsets of the Unicode paths after the header.
constexpr std::uint32_t kLinkInfoHeaderSize = 0x24;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x01;
constexpr std::uint32_t kVolumeIdSize = 0x11;  // the fixed fields and an empty label
constexpr std::uint32_t kDriveFixed = 3;

class Writer {
 public:
  void u16(std::uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  void units(std::u16string_view text) {
    for (char16_t unit : text) u16(static_cast<std::uint16_t>(unit));
  }

  std::vector<std::uint8_t> bytes;
};

Result<std::u16string> linkPath(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return fail("shell link path contains a NUL character", Kind::InvalidArgument);
  }
  std::u16string units = common::text::toUtf16(text);
  if (units.size() > kMaxPathUnits) return fail("shell link path is longer than 32767 characters", Kind::InvalidArgument);
  return units;
}

// The local path in the system code page; here only ASCII passes and other
// characters become '?', as unmappable ones do on Windows. Readers take the
// Unicode copy beside it.
std::string ansiPath(std::u16string_view path) {
  std::string out;
  for (char16_t unit : path) {
    if (unit >= 0xDC00 && unit < 0xE000) continue;  // the second half of a pair
    out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return out;
}

void writeLinkInfo(Writer& w, std::u16string_view target) {
  const std::string ansi = ansiPath(target);
  const std::uint32_t localBasePath = kLinkInfoHeaderSize + kVolumeIdSize;
  const std::uint32_t commonPathSuffix = localBasePath + static_cast<std::uint32_t>(ansi.size()) + 1;
  const std::uint32_t localBasePathUnicode = commonPathSuffix + 1;
  const std::uint32_t commonPathSuffixUnicode = localBasePathUnicode + 2 * static_cast<std::uint32_t>(target.size() + 1);
  const std::uint32_t size = commonPathSuffixUnicode + 2;

  w.u32(size);
  w.u32(kLinkInfoHeaderSize);
  w.u32(kVolumeIdAndLocalBasePath);
  w.u32(kLinkInfoHeaderSize);  // the volume follows the header
  w.u32(localBasePath);
  w.u32(0);  // no network location
  w.u32(commonPathSuffix);
  w.u32(localBasePathUnicode);
  w.u32(commonPathSuffixUnicode);

  w.u32(kVolumeIdSize);
  w.u32(kDriveFixed);
  w.u32(0);     // serial number
  w.u32(0x10);  // label offset: the empty label below
  w.zeros(1);

  w.bytes.insert(w.bytes.end(), ansi.begin(), ansi.end());
  w.zeros(1);
  w.zeros(1);  // empty common path suffix
  w.units(target);
  w.u16(0);
  w.u16(0);  // empty common path suffix
}

std::vector<std::uint8_t> encode(const ShellLink::State& link) {
  Writer w;
  std::uint32_t flags = kIsUnicode;
  if (!link.target.empty()) flags |= kHasLinkInfo;
  if (!link.workingDirectory.empty()) flags |= kHasWorkingDir;

  w.u32(kHeaderSize);
  w.bytes.insert(w.bytes.end(), kLinkClsid.begin(), kLinkClsid.end());
  w.u32(flags);
  w.u32(0);      // file attributes
  w.zeros(24);   // creation, access and write times
  w.u32(0);      // file size
  w.u32(0);      // icon index
  w.u32(kShowNormal);
  w.u16(0);      // hot key
  w.zeros(10);   // reserved

  if (!link.target.empty()) writeLinkInfo(w, link.target);
  if (!link.workingDirectory.empty()) {
    w.u16(static_cast<std::uint16_t>(link.workingDirectory.size()));
    w.units(link.workingDirectory);
  }
  w.u32(0);  // end of the extra data
  return std::move(w.bytes);
}

// The link goes to a sibling file first and is renamed into place, so a
// reader never sees half a link and a link already there, or a symbolic
// link in its place, is replaced rather than written through.
Status writeReplacing(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path temp = file;
  temp += ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(pathError("open", temp, lastError()));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const Error error = pathError("write", temp, lastError());
      ::close(fd);
      ::unlink(temp.c_str());
      return fail(error);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    const Error error = pathError("close", temp, lastError());
    ::unlink(temp.c_str());
    return fail(error);
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const Error error = pathError("rename", file, lastError());
    ::unlink(temp.c_str());
    return fail(error);
  }
  return {};
}

}  // namespace

Status ShellLink::setTargetPath(std::string_view path) {
  ASSIGN_OR_RETURN(state_->target, linkPath(path));
  return {};
}

Status ShellLink::setWorkingDirectory(std::string_view directory) {
  ASSIGN_OR_RETURN(state_->workingDirectory, linkPath(directory));
  return {};
}

Status ShellLink::save() { return writeReplacing(state_->file, encode(*state_)); }

Result<ShellLinks> ShellLinks::open() { return ShellLinks(std::make_shared<Session>()); }

Result<ShellLink> ShellLinks::create(const std::filesystem::path& file) const {
  if (file.filename().empty()) return fail("shell link file has no name", Kind::InvalidArgument);
  return ShellLink(std::make_shared<ShellLink::State>(ShellLink::State{session_, file, {}, {}}));
}

}  // namespace rix::platform
