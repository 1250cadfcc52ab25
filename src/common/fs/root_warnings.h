// Warnings about install roots that other users could plant versions in.
// Both print to standard error and never fail.
#pragma once

#include <filesystem>

namespace rix::common::fs {

// When the install root sits directly below a volume root, so that the
// runtime data beside it lands on the volume root.
void WarnRiskyRootLayout(const std::filesystem::path& installRoot);

// When other users may write the install root.
void WarnSharedWritableRoot(const std::filesystem::path& installRoot);

}  // namespace rix::common::fs
