// Bundles: folders that hold a program's files and resources.
//
// An application bundle "X.app" keeps its programs in X.app/Contents/MacOS (or Contents/Helpers)
// and its resources in X.app/Contents/Resources. Every other bundle (a resource bundle such as
// "Name.bundle", a localisation folder "de.lproj", or the plain folder a program lies in) keeps its
// resources at its top.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvanite::platform {

class Bundle {
 public:
  // Opens a folder as a bundle; nothing when the path is not an existing folder. A relative path is
  // taken from the current working directory now, so a later change of directory does not move it.
  static std::optional<Bundle> open(const std::filesystem::path& path);

  // The bundle of the running program: the application bundle that contains it, else its folder.
  static std::optional<Bundle> main();

  // The bundle of the program or shared library whose file holds the code or data at address.
  static std::optional<Bundle> containing(const void* address);

  // The bundle folder of a program file: X.app for .../X.app/Contents/MacOS/prog and
  // .../X.app/Contents/Helpers/prog, otherwise the folder the file lies in.
  static std::filesystem::path locationOfProgram(const std::filesystem::path& programFile);

  // The bundle's folder, absolute.
  const std::filesystem::path& path() const { return path_; }
  bool isApplication() const;

  // Where the bundle keeps its resources; nothing for an application bundle without Contents/Resources.
  std::optional<std::filesystem::path> resourcePath() const;

  // Where the bundle keeps the modules its programs load: Contents/PlugIns of an application bundle, else
  // PlugIns at its top; whether or not the folder exists.
  std::filesystem::path builtInPlugInsPath() const;

  // The file or folder "name.extension" in the resource folder (or in its subfolder), if it exists.
  // An empty extension looks for "name" itself.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view extension,
                                                       std::string_view subdirectory = {}) const;

  friend bool operator==(const Bundle&, const Bundle&) = default;

 private:
  explicit Bundle(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// The running program's own file, from /proc/self/exe; never from argv[0], which the caller chooses.
std::optional<std::filesystem::path> executablePath();

// The file of the program or shared library that holds the code or data at address.
std::optional<std::filesystem::path> imagePathContaining(const void* address);

// The whole content of a regular file of at most 16 MiB, read without following a final link and
// without blocking. Throws std::system_error naming the file when it cannot be read (SafeFileError,
// one of them, when it is not a regular file or too large).
std::string readFileContents(const std::filesystem::path& path);

}  // namespace korvanite::platform
