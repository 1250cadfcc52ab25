/*
 * Builds the toast document as one string, and escapes every piece of caller text before it goes
 * into an element or an attribute.
 */
#include <string>

#include "common/notify/notify.h"
#include "common/text/text.h"

namespace rix::common::notify {

std::string escapeXML(std::string_view text) {
  std::string out;
  // The output is at least as long as the input, since every character is either kept or replaced
  // by a longer entity.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // The ampersand is replaced like the others; for example, a<b & c becomes a&lt;b &amp; c.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string buildXML(std::string_view title, std::string_view message, std::string_view sound,
                     std::span<const Action> actions) {
  std::string xml = "<toast><visual><binding template=\"ToastGeneric\">";
  // An empty title is left out entirely, while the message always gets its own text element, even
  // when it is empty.
  if (!title.empty()) xml += "<text>" + escapeXML(title) + "</text>";
  xml += "<text>" + escapeXML(message) + "</text>";
  xml += "</binding></visual>";
  const std::string_view trimmed = text::trimSpace(sound);
  // Only the trimmed sound decides between the two forms; a sound made only of spaces gives the
  // silent element.
  xml += trimmed.empty() ? std::string("<audio silent=\"true\"/>") : "<audio src=\"" + escapeXML(trimmed) + "\"/>";
  if (!actions.empty()) {
    xml += "<actions>";
    for (const Action& a : actions) {
      // Each button uses protocol activation, with its URL as the arguments, and the actions
      // element appears only when there is at least one button.
      xml += "<action content=\"" + escapeXML(a.Label) + "\" arguments=\"" + escapeXML(a.URL) +
             "\" activationType=\"protocol\"/>";
    }
    xml += "</actions>";
  }
  xml += "</toast>";
  return xml;
}

}  // namespace rix::common::notify
