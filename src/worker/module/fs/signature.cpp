// The signature operations of the fs module, on the file signature
// inspection of worker/module/signature.
#include "worker/module/signature/signature.h"

#include <variant>

#include "platform/path_style.h"
#include "worker/module/fs/fs.h"

namespace rix::sync::worker::module {

using engine::Args;
using engine::Context;
using engine::HostMap;
using engine::HostValue;
using engine::Value;

Result<Value> fsSignature(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(std::string path, engine::stringArg(args, 0));
  ASSIGN_OR_RETURN(std::optional<SignatureDescription> description, getFileSignature(platform::pathFromUtf8(path)));
  if (!description) return context.null();
  // __path goes in first, so a description entry with the same key replaces it through
  // insert_or_assign.
  HostMap object{{"__path", path}};
  for (auto& [key, value] : description->entries()) {
    // Each entry's variant alternative is moved into a HostValue of that type.
    object.insert_or_assign(key, std::visit([](auto& v) { return HostValue(std::move(v)); }, value));
  }
  return context.toValue(HostValue(std::move(object)));
}

Result<Value> fsVerifySignature(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(std::string path, engine::stringArg(args, 0));
  // The Result of verifyFileSignature is handed to engine::adapt as it is.
  return engine::adapt(context, verifyFileSignature(platform::pathFromUtf8(path)));
}

}  // namespace rix::sync::worker::module
