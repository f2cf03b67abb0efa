// A folder beside the application folder that holds one update on its way in: the downloaded archive,
// the unpacked application, and after the exchange the previous application until it is removed. It
// lies on the application's own file system, so the exchange is a rename that never copies, and a
// crash at any point leaves a complete application folder in place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/Foundation/PrivateFolder.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Updates/Archive/ApplicationArchive.h"
#include "Platform/Updates/Archive/UpdateArchiveTools.h"

namespace korvanite::platform {

class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UpdateStaging {
 public:
  static constexpr std::string_view namePrefix = ".krv-update-";
  // The name of the application folder inside every update archive.
  static constexpr std::string_view archivedApplication = "Korvanite.app";

  // Creates a new private folder beside applicationFolder. Throws SafeFileError.
  static UpdateStaging create(const std::filesystem::path& applicationFolder);
  // Removes the staging folders that an earlier run left beside applicationFolder (a crash, a power
  // loss, a relaunch that never got to clean up). Returns how many; failures are left for next time.
  static std::size_t removeLeftovers(const std::filesystem::path& applicationFolder);

  UpdateStaging(UpdateStaging&&) = default;
  UpdateStaging& operator=(UpdateStaging&&) = default;

  const std::filesystem::path& path() const { return folder_.path(); }

  // A new, empty file for the download, open for reading and writing; created exclusively (mode 0600)
  // so that nothing already there is ever written. Throws SafeFileError.
  UniqueFd createArchiveFile() const;

  // Unpacks the verified archive on archiveFd with tools and checks the unpacked application: its
  // Info.plist must name applicationIdentifier and build. Throws ArchiveError or UpdateError.
  void unpack(const UpdateArchiveTools& tools, int archiveFd, const std::string& applicationIdentifier,
              const std::string& build, ArchiveLimits limits) const;

  // Puts the unpacked application in the place of the application folder in one exchange; the previous
  // application is then in this folder. Throws UpdateError; the application folder is then unchanged.
  void exchange() const;

  // Removes this folder with everything in it. Throws SafeFileError when something is left.
  void remove() const;

 private:
  UpdateStaging(PrivateFolder folder, std::filesystem::path applicationFolder);

  PrivateFolder folder_;
  std::filesystem::path applicationFolder_;
};

}  // namespace korvanite::platform
