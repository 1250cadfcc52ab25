// The certificate table of a signed image. The image hash leaves the table
// out, so bytes stuffed into it after the signature would ride along with a
// valid signature; this system refuses such a file whatever the trust
// provider's padding policy.
#include <algorithm>

#include "common/pe/pe.h"
#include "platform/win32/authenticode_internal.h"
#include "platform/win32/file_handle.h"

namespace rix::platform::win32::authenticode {
namespace {

namespace pe = common::pe;

// Fills `out` from `offset`; the file may not end before it is full.
Status readAt(HANDLE file, std::uint64_t offset, std::span<BYTE> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 20));
    DWORD got = 0;
    if (!ReadFile(file, out.data() + done, want, &got, &at) || got == 0) return refuse(kCryptEFileError);
    done += got;
  }
  return {};
}

}  // namespace

Status checkCertificateTable(const std::wstring& path) {
  HANDLE raw = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return refuseLastError();
  const win32::Handle file(raw);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return refuse(kCryptEFileError);
  const auto fileSize = static_cast<std::uint64_t>(size.QuadPart);

  std::vector<BYTE> prefix(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, pe::kHeaderWindow)));
  TRY(readAt(file.get(), 0, prefix));
  // Other subject forms (installers, cabinets, scripts) keep their
  // signatures elsewhere.
  const auto headers = pe::parseHeaders(prefix, fileSize);
  if (!headers) return {};
  const auto table = pe::certificateTable(*headers, fileSize);
  if (!table || !*table) return {};

  std::vector<BYTE> bytes(static_cast<std::size_t>((*table)->length));
  TRY(readAt(file.get(), (*table)->offset, bytes));
  const auto entries = pe::parseCertificateTable(bytes);
  if (!entries || entries->empty()) return {};
  std::span<const BYTE> der = entries->front().data;
  const auto signature = takeDer(der);
  if (!signature) return {};

  // Only the zero padding to the next 8-byte boundary may follow the
  // signature, in its entry and in the table.
  const std::size_t used = std::min<std::size_t>(8 + signature->whole.size(), bytes.size());
  const std::span<const BYTE> rest = std::span<const BYTE>(bytes).subspan(used);
  if (rest.size() >= 8 || std::ranges::any_of(rest, [](BYTE b) { return b != 0; })) return refuse(kTrustEBadDigest);
  return {};
}

}  // namespace rix::platform::win32::authenticode
