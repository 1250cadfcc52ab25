/*
 * Registers an application user model ID under the current user's classes key and shows toasts for
 * it. SendWithAudio first registers the ID with itself as its display name and ignores the
 * outcome. It then builds the toast document with buildXML and hands that document, along with the
 * plain fields, to the platform toast layer.
 */
#include "common/notify/notify.h"

#include <fmt/format.h>

#include "common/errors/format.h"

#include "common/text/text.h"
#include "platform/registry_store.h"
#include "platform/registry_value.h"
#include "platform/toast.h"

namespace rix::common::notify {

Status Register(std::string_view aumid, std::string_view displayName) {
  // The ID names one key of its own below AppUserModelId, never another key.
  if (aumid.empty() || aumid.find_first_of("\\/") != std::string_view::npos) {
    // A slash is refused as well as a backslash, because the path is built with backslashes and a
    // slash could still be read as a separator.
    return fail(Error("notify register: invalid application user model ID " + errors::quote(aumid),
                      errors::Kind::InvalidArgument));
  }
  const std::string path = fmt::format("SOFTWARE\\Classes\\AppUserModelId\\{}", aumid);
  // The key is opened with set-value access only, which is all that the one setValue below needs.
  Result<platform::RegistryKey> key = platform::RegistryStore::current().createKey(
      platform::RegistryHive::CurrentUser, path, platform::regaccess::kSetValue);
  if (!key) return fail(errors::wrap("notify register", key.error()));
  return key->setValue("DisplayName", platform::stringValue(displayName));
}

Status SendWithAudio(std::string_view aumid, std::string_view title, std::string_view message,
                     std::string_view sound, std::span<const Action> actions) {
  // A toast for an unregistered ID may not appear, but is no error.
  (void)Register(aumid, aumid);

  platform::ToastRequest request;
  request.appId = std::string(aumid);
  // The request carries both the finished document and the separate fields, so the platform layer
  // can use either form.
  request.document = buildXML(title, message, sound, actions);
  request.title = std::string(title);
  request.message = std::string(message);
  // The sound is trimmed here as well as in buildXML, so both forms agree on whether the toast is
  // silent.
  request.sound = std::string(text::trimSpace(sound));
  for (const Action& a : actions) request.buttons.push_back({a.Label, a.URL});
  return platform::Toast::show(request);
}

}  // namespace rix::common::notify
