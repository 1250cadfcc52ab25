// key-container.txt: which key the records of a data root are signed with.
#include "common/text/text.h"
#include "common/verifycache/files.h"
#include "common/verifycache/key.h"
#include "platform/read_file.h"

namespace rix::common::verifycache {

Result<std::string> loadKeyContainerName(std::string_view dataRoot) {
  auto content = platform::ReadFile(KeyContainerPath(dataRoot));
  if (!content) {
    if (errors::isNotFound(content.error())) return std::string(kDefaultKeyContainerName);
    return errors::fail(errors::wrap("failed to read key container file", content.error()));
  }
  std::string_view text = text::trimSpace(*content);
  // Only the first line names the key; the provider line is information.
  text = text::trimSpace(text.substr(0, text.find('\n')));
  if (text.empty()) return std::string(kDefaultKeyContainerName);
  return std::string(text);
}

Status saveKeyContainerName(std::string_view dataRoot, std::string_view name, std::string_view provider) {
  std::string content(text::trimSpace(name));
  if (const std::string_view p = text::trimSpace(provider); !p.empty()) {
    content += '\n';
    content += p;
  }
  return internal::writeFile(KeyContainerPath(dataRoot), asBytes(content));
}

}  // namespace rix::common::verifycache
