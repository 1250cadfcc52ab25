// The settings record: every configuration value the tool reads, one field
// per setting (descriptors.cpp describes each).
#pragma once

#include <string>
#include <vector>

namespace rix::common::settings {

using Strings = std::vector<std::string>;

// A plain value type filled by Load from the merged registry values and defaults. A field with
// neither keeps its initial value: false for bools, empty otherwise. The defaulted operator==
// compares every field.
struct Settings {
  std::string Mode;
  std::string Root;
  std::string Proxy;
  std::string ProxyAuth;
  std::string ProxyAuthType;
  Strings NodeMirror;
  Strings NpmMirror;
  bool CacheDownloads = false;
  std::string ActiveVersion;
  std::string LastVersion;
  Strings AutoDetect;
  std::string DefaultDetectFile;
  bool AutoUse = false;
  bool AutoInstall = false;
  bool AutoInstallPrompt = false;
  bool DisableUpgrade = false;
  bool AllowInsecureDownloads = false;
  bool AllowDownloadCacheRemoval = false;
  Strings AutoInstallModuleList;
  bool AllowRootDirChange = false;
  std::string LocalInstallDir;
  bool LocalInstallOnly = false;
  std::string NewsFeedURL;
  std::string ReleaseFeedURL;
  // These three timestamps are set again after the merge, from the user root before the machine
  // root.
  std::string LastUpdateCheck;
  std::string LastNewsCheck;
  std::string LastSyncCheck;
  Strings Aliases;
  Strings AllowedSigners;
  Strings AllowedThumbprints;
  std::string AuthenticodeRevocation;
  bool LogExecutions = false;
  bool EnforcePermissionModel = false;
  bool FreezeV8GlobalObjects = false;
  bool DisableEvalAndStringExecution = false;
  bool Enabled = false;
  bool AllowToolInstall = false;
  bool DisableAnnouncements = false;
  std::string PackageManagerMismatchAction;

  bool operator==(const Settings&) const = default;
};

}  // namespace rix::common::settings
