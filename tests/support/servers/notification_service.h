// A private session bus (dbus-daemon) with a desktop notification service
// that records every notification it is sent (python3-dbusmock's
// notification daemon). Programs reach it through busAddress().
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/errors/errors.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::testing {

struct ReceivedNotification {
  std::uint32_t id = 0;
  std::string appName;
  std::string title;
  std::string body;
  std::vector<std::pair<std::string, std::string>> actions;  // key, label
  std::map<std::string, std::string> hints;                   // text values as they are, booleans "true"/"false"
};

class NotificationService {
 public:
  // Starts the bus and, unless `withService` is false, the service on it.
  explicit NotificationService(bool withService = true);
  ~NotificationService();

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // "unix:path=...", for DBUS_SESSION_BUS_ADDRESS.
  const std::string& busAddress() const { return address_; }
  std::string envEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

  // Every Notify call so far, in order.
  [[nodiscard]] Result<std::vector<ReceivedNotification>> received() const;
  // Presses the button `key` of notification `id`, as the desktop would.
  [[nodiscard]] Status press(std::uint32_t id, const std::string& key) const;
  // Closes notification `id` (dismissed by the user).
  [[nodiscard]] Status dismiss(std::uint32_t id) const;

 private:
  TempDir dir_;
  Subprocess bus_;
  Subprocess service_;
  std::string address_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace rix::testing
