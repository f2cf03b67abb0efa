// Exports a diagnostics record into a new folder that only the user can read: "diagnostics.json" and
// "README.txt". The folder must not exist yet; whatever is at the chosen place is left untouched, and
// a failed export leaves no folder behind.
#pragma once

#include <filesystem>

#include "Platform/Foundation/PrivateFolder.h"
#include "Sources/AppServices/Diagnostics/DiagnosticsSnapshot.h"

namespace korvanite {

class DiagnosticsExporter {
 public:
  static constexpr const char* recordName = "diagnostics.json";
  static constexpr const char* readmeName = "README.txt";
  static constexpr const char* readmeText =
      "This folder holds local diagnostics only; no display identifiers or session contents are included.\n";

  // folderOptions: how the new folder is flushed (tests inject failures there).
  explicit DiagnosticsExporter(DiagnosticsSnapshot snapshot,
                               platform::PrivateFolder::Options folderOptions = {});

  // Creates the folder and writes both files. Throws std::system_error (platform::SafeFileError) with
  // the failing call's errno: EEXIST when something already has the folder's name.
  void exportTo(const std::filesystem::path& folder) const;

  const DiagnosticsSnapshot& snapshot() const { return snapshot_; }

 private:
  DiagnosticsSnapshot snapshot_;
  platform::PrivateFolder::Options folderOptions_;
};

}  // namespace korvanite
