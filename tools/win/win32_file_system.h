// The folder listing's view of the disk: FindFirstFileExW's entries with
// their reparse tags, attributes, full long forms, where a folder leads, drive
// types, whether a file is gone, and the profiles folder from the registry.
#pragma once

#include "tools/core/tool_ports.h"

namespace zelvane::tools::win {

class Win32FileSystem final : public FileSystem {
 public:
  bool ListFolder(TextView folder, std::vector<FolderEntry>& entries) override;
  bool IsFolder(TextView path) override;
  std::optional<Text> LongForm(TextView path) override;
  // From Windows Vista on, Windows names the folder its handle opened; before,
  // FinalPathStepByStep finds it.
  std::optional<Text> FinalPath(TextView folder) override;
  // By GetFileAttributesW: missing only for ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND.
  FileExistence ExistenceOf(TextView path) override;
  DriveKind KindOfDrive(TextView root) override;
  std::optional<Text> ProfilesFolder() override;
};

// Where a folder leads on Windows XP, which cannot name a handle's folder:
// substituted drives followed through their targets, and each reparse point
// on the way through its reparse data. Nothing when a link cannot be read.
std::optional<Text> FinalPathStepByStep(TextView folder);

}  // namespace zelvane::tools::win
