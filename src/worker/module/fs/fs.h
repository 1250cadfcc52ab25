// The "fs" host module: files for worker scripts (module word Fs). Every
// operation answers true or throws, unless said otherwise; paths are texts,
// relative ones taken against the working directory.
#pragma once

#include "worker/engine/engine.h"
#include "worker/module/module.h"

namespace rix::sync::worker::module {

const Module& FsModule();

// Host functions of the module, one group per file.

// copy(source, destination, overwrite = false)   copyRecursive
// move(source, destination)                      moveRecursive
// remove(path): the path and all below it; a missing path is no error
// mkdir(path, recursive = true): 0755; with recursive, missing parents too
//   and an existing directory is no error
// symlink(target, link, type?)                   createSymlink
// exists(path): whether the path's details can be read (links followed)
// read(path): the file's content as text
// write(path, data): String(data) as the whole file (0644), parents made
// chmod(path, mode): octal after a leading "0", else decimal; 0 is refused
// chown(...): nothing
// readdir(path, recursive = false): [{name, path, isDirectory, isFile, size}]
// extract(archive, destination)                  extractArchive
// archive(source, archive, format = "zip"): "zip", "tar", "tgz" or "tar.gz"
[[nodiscard]] Result<engine::Value> fsCopy(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsMove(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsRemove(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsMkdir(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsSymlink(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsExists(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsRead(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsWrite(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsChmod(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsChown(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsReadDir(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsExtract(engine::Context& context, const engine::Args& args);
[[nodiscard]] Result<engine::Value> fsArchive(engine::Context& context, const engine::Args& args);

// qjsFsSignature(path): null when the file carries no embedded signature,
// else the description of its signing certificate with the path under
// `__path`. A file that cannot be queried is thrown.
[[nodiscard]] Result<engine::Value> fsSignature(engine::Context& context, const engine::Args& args);
// qjsFsVerifySignature(path): the trust verdict for the file.
[[nodiscard]] Result<engine::Value> fsVerifySignature(engine::Context& context, const engine::Args& args);

}  // namespace rix::sync::worker::module
