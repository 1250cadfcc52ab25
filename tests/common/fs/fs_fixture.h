// Managed directories in a fresh temporary directory, with no safe root
// covering it, and the checks on their modes and access lists.
#pragma once

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/posix_acl.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rix::common::fs {

inline constexpr uid_t kNobody = 65534;

class ManagedDirTest : public ::testing::Test {
 protected:
  ManagedDirTest() {
    for (const char* name : {"LOCALAPPDATA", "USERPROFILE", "ProgramFiles", "ProgramFiles(x86)", "XDG_DATA_HOME"}) {
      env_.unset(name);
    }
    env_.set("HOME", "/nonexistent/home");
    // Others may pass through to what the tests make below.
    ::chmod(temp_.path().c_str(), 0755);
  }

  std::filesystem::path dir(const std::filesystem::path& relative, mode_t mode) const {
    std::filesystem::path p = temp_.path() / relative;
    std::filesystem::create_directories(p);
    EXPECT_EQ(::chmod(p.c_str(), mode), 0) << p;
    return p;
  }
  static mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
  static std::string acl(const std::filesystem::path& p, platform::posix::AclList list) {
    return platform::posix::aclText(p, list).value_or("(unreadable)");
  }

  rix::testing::ScopedEnv env_;
  rix::testing::TempDir temp_;
};

// For one scope this thread's file access is judged as nobody's: root's
// power to pass every permission check goes with it. Only root can do this.
class AsNobody {
 public:
  static bool possible() { return ::geteuid() == 0; }
  AsNobody() {
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
  }
  ~AsNobody() {
    ::setfsuid(0);
    ::setfsgid(0);
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;
};

}  // namespace rix::common::fs
