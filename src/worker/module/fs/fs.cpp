#include "worker/module/fs/fs.h"

namespace rix::sync::worker::module {
namespace {

using engine::Call;

// A description becomes a Signature: the same properties, but `__path` is
// kept out of sight and unchangeable, there only for verify().
constexpr std::string_view kScript = R"js(
class Signature {
  constructor(description) {
    Object.assign(this, description);
    Object.defineProperty(this, '__path', {
      value: description.__path, enumerable: false, writable: false, configurable: false,
    });
  }
  verify() { return qjsFsVerifySignature(this.__path); }
}
const asSignature = (describe) => (...args) => {
  const description = describe(...args);
  return description === null ? null : new Signature(description);
};
)js";

}  // namespace

const Module& FsModule() {
  static const Module fs{
      .name = "fs",
      .word = "Fs",
      .operations =
          {
              {"signature", "Signature", Call::Sync, fsSignature, "asSignature"},
              {"", "VerifySignature", Call::Sync, fsVerifySignature},
          },
      .script = kScript,
  };
  return fs;
}

}  // namespace rix::sync::worker::module
