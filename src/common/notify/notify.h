// Desktop notifications for a program without a package identity: the
// application user model ID is registered with a display name in the
// user's registry, and each toast is written as the toast document the
// notification platform reads.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::common::notify {

// A toast button: pressing it opens URL.
struct Action {
  std::string Label;
  std::string URL;
};

// Creates HKCU\SOFTWARE\Classes\AppUserModelId\<aumid> and sets its REG_SZ
// "DisplayName". An empty AUMID, or one holding a key separator, is refused.
[[nodiscard]] Status Register(std::string_view aumid, std::string_view displayName);

// Shows a toast for `aumid` (registered first, with itself as the display
// name; that step's failure is not reported). An empty `sound` gives a
// silent toast. Returns once the toast is shown; presses are not waited for.
[[nodiscard]] Status SendWithAudio(std::string_view aumid, std::string_view title, std::string_view message,
                                   std::string_view sound, std::span<const Action> actions);

// The toast document, on one line.
std::string buildXML(std::string_view title, std::string_view message, std::string_view sound,
                     std::span<const Action> actions);
// "&", "<", ">" and '"' as entities, in that order; nothing else changes.
std::string escapeXML(std::string_view text);

}  // namespace rix::common::notify
