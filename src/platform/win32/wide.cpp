#include "platform/win32/wide.h"

#include "common/text/utf16.h"

namespace rix::platform::win32 {

// wchar_t is a UTF-16 unit on this system.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring widen(std::string_view utf8) {
  const std::u16string text = common::text::toUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string narrow(std::wstring_view utf16) {
  return common::text::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

}  // namespace rix::platform::win32
