/*
 * Sets and reads a path's access list or default list through libacl text. setAcl parses the text
 * and writes it as the chosen list. aclText reads a list back in comma-separated short form with
 * numeric IDs. AclHandle owns each list and a unique_ptr with AclFree owns the printed text, so
 * both are freed on every return.
 */
#include "platform/posix/posix_acl.h"

#include <acl/libacl.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"
#include "platform/posix/acl_handle.h"

namespace rix::platform::posix {

namespace {

acl_type_t typeOf(AclList list) { return list == AclList::Access ? ACL_TYPE_ACCESS : ACL_TYPE_DEFAULT; }

}  // namespace

Status setAcl(const std::filesystem::path& path, AclList list, std::string_view text) {
  AclHandle acl(acl_from_text(std::string(text).c_str()));
  // Text libacl cannot parse fails before the path is touched.
  if (!acl) return common::errors::failf("malformed access list {}", text);
  if (acl_set_file(path.c_str(), typeOf(list), acl.get()) != 0) {
    return std::unexpected(pathError("set access list of", path, lastError()));
  }
  return {};
}

Result<std::string> aclText(const std::filesystem::path& path, AclList list) {
  AclHandle acl(acl_get_file(path.c_str(), typeOf(list)));
  if (!acl) return std::unexpected(pathError("read access list of", path, lastError()));
  // A list with no entries, such as a directory's missing default list, reads as an empty string
  // rather than being printed.
  if (acl_entries(acl.get()) == 0) return std::string();
  // The ',' separator, abbreviated tags and numeric IDs give the "u::rwx,g::r-x" form the header
  // shows.
  std::unique_ptr<char, AclFree> text(acl_to_any_text(acl.get(), nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS));
  if (!text) return std::unexpected(pathError("print access list of", path, lastError()));
  return std::string(text.get());
}

}  // namespace rix::platform::posix
