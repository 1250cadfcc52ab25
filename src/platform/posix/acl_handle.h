// Owner of a libacl object.
#pragma once

#include <sys/acl.h>

#include <memory>
#include <type_traits>

namespace rix::platform::posix {

struct AclFree {
  void operator()(void* p) const { acl_free(p); }
};
using AclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

}  // namespace rix::platform::posix
