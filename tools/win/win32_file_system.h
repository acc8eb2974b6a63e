// The folder listing's view of the disk: FindFirstFileExW's entries with
// their reparse tags, attributes, full long forms, drive types and the
// profiles folder from the registry.
#pragma once

#include "tools/core/folders/folder_listing.h"

namespace zelvane::tools::win {

class Win32FileSystem final : public FileSystem {
 public:
  bool ListFolder(TextView folder, std::vector<FolderEntry>& entries) override;
  bool IsFolder(TextView path) override;
  std::optional<Text> LongForm(TextView path) override;
  DriveKind KindOfDrive(TextView root) override;
  std::optional<Text> ProfilesFolder() override;
};

}  // namespace zelvane::tools::win
