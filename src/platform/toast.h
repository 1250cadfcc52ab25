// Desktop notifications: one toast with a title, a message, a sound and
// buttons that open a URL when pressed. The toast document is what the
// Windows notification platform reads; other systems show the same toast
// from its parts.
#pragma once

#include <string>
#include <vector>

#include "common/errors/errors.h"

namespace rix::platform {

struct ToastButton {
  std::string label;
  std::string url;  // opened when the button is pressed, also after the tool has ended
};

struct ToastRequest {
  std::string appId;     // the application user model ID the toast is shown for
  std::string document;  // the toast XML
  std::string title;     // may be empty
  std::string message;
  std::string sound;  // a sound URI, trimmed; empty for a silent toast
  std::vector<ToastButton> buttons;
};

// The detail of the error when nothing on this desktop shows notifications
// (found with errors::as<NoNotificationService>).
struct NoNotificationService {};

class Toast {
 public:
  // Shows the toast and returns; the user's answer is not waited for.
  [[nodiscard]] static Status show(const ToastRequest& request);
};

}  // namespace rix::platform
