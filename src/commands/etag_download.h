// Fetching one URL of the asset server into a file of the sync directory,
// skipped when the ETag kept from the last download still matches the
// server's. The ETag lives in a sidecar file of the metadata root named
// after the URL.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "commands/asset_session.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

// The sidecar of a (normalised) URL: the SHA-1 of its text as 40 lower-case
// hexadecimal digits, then ".etag".
std::string etagFileName(std::string_view url);

// Trimmed, without a weak "W/" marker and without surrounding quotes, so
// that W/"abc" and abc compare equal.
std::string normalizeETag(std::string_view etag);

// Brings `local` up to date with `url`: true when it was fetched, false
// when a HEAD request showed the server's ETag equal to the stored one and
// the file is there. Only a success, or the download cache's copy when the
// server answers 304, replaces `local`; a status outside 200-299 fails with
// httpStatusError, the 304 too, after restoring the copy (so the caller
// must check what is at `local`). A new ETag is kept for the next run.
[[nodiscard]] Result<bool> downloadWithETag(AssetSession& session, std::string_view url,
                                            const std::filesystem::path& local);

}  // namespace rix::sync::commands
