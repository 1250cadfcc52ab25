// Links for worker scripts: hard links, directory junctions and symbolic
// links.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::sync::worker::module {

// A link at `link` to `target`, which must exist (a link as target counts,
// whatever it points to). A link path that is a directory gets the link
// inside, under the target's name; one that is taken gets a free name
// (uniqueFilePath). `type`: "hard", "junction", anything else a symbolic
// link; empty means "junction" for a directory target and "soft" otherwise.
[[nodiscard]] Status createSymlink(const std::filesystem::path& target, const std::filesystem::path& link,
                                   std::string_view type);

}  // namespace rix::sync::worker::module
