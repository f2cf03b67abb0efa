// Whether the application runs from a read-only volume (a mounted image), in which case the interface
// suggests installing it. The read-only test is injectable; the default asks the volume.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace korvanite {

class InstallationLocationService {
 public:
  // The volume's read-only attribute could not be determined.
  class LocationError : public std::runtime_error {
   public:
    enum class Case { metadataUnavailable };
    explicit LocationError(Case errorCase)
        : std::runtime_error("The volume attributes of the application folder are unavailable."),
          case_(errorCase) {}
    Case errorCase() const { return case_; }

   private:
    Case case_;
  };

  // Returns whether the volume holding the folder is read-only, or throws.
  using ReadOnlyTest = std::function<bool(const std::filesystem::path&)>;

  // The default test: the volume's mount flags; a folder whose volume cannot be asked throws the
  // system's error (std::system_error).
  InstallationLocationService();
  explicit InstallationLocationService(ReadOnlyTest isReadOnly);

  // Throws what the test throws; the caller then shows no hint.
  bool needsInstallHint(const std::filesystem::path& bundle) const;

 private:
  ReadOnlyTest isReadOnly_;
};

}  // namespace korvanite
