/*
 * Finds a program's bundle folder on Linux and answers paths inside it. A bundle is any existing
 * folder. One whose name ends in ".app" keeps its files under Contents/Resources and
 * Contents/PlugIns; any other serves its resources from itself and keeps plug-ins in PlugIns. The
 * program's own file comes from /proc/self/exe and a loaded library's from the dynamic loader.
 * locationOfProgram() climbs from either file to the enclosing ".app" when the file sits in that
 * bundle's MacOS or Helpers folder.
 */
#include "Platform/Bundle/Bundle.h"

#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <system_error>

#include "Platform/Foundation/SafeRead.h"

namespace korvanite::platform {

namespace fs = std::filesystem;

namespace {

// No file of a bundle is anywhere near this; a larger one is not read into memory.
constexpr std::size_t kLargestResource = 16 * 1024 * 1024;

// An absolute, lexically normal path without a trailing separator, so that "X.app/" and "X.app"
// name the same bundle and its extension can be read.
fs::path normalisedFolder(const fs::path& path) {
  std::error_code error;
  // If the absolute path cannot be made, the path is used as given, possibly relative.
  fs::path result = fs::absolute(path, error);
  if (error) {
    result = path;
  }
  result = result.lexically_normal();
  // For example "/opt/X.app/" normalises to a path with an empty filename and becomes
  // "/opt/X.app"; "/" has no relative part and stays as it is.
  if (!result.has_filename() && result.has_relative_path()) {
    result = result.parent_path();
  }
  return result;
}

bool isFolder(const fs::path& path) {
  std::error_code error;
  // A path that cannot be examined counts as no folder.
  return fs::is_directory(path, error);
}

}  // namespace

std::optional<Bundle> Bundle::open(const fs::path& path) {
  if (path.empty()) {
    return std::nullopt;
  }
  fs::path folder = normalisedFolder(path);
  if (!isFolder(folder)) {
    return std::nullopt;
  }
  // Only the folder's existence is checked; its contents are not.
  return Bundle(std::move(folder));
}

std::optional<Bundle> Bundle::main() {
  const auto program = executablePath();
  if (!program) {
    return std::nullopt;
  }
  return open(locationOfProgram(*program));
}

std::optional<Bundle> Bundle::containing(const void* address) {
  const auto image = imagePathContaining(address);
  if (!image) {
    return std::nullopt;
  }
  return open(locationOfProgram(*image));
}

fs::path Bundle::locationOfProgram(const fs::path& programFile) {
  const fs::path folder = programFile.parent_path();
  const fs::path contents = folder.parent_path();
  const fs::path application = contents.parent_path();
  // For example "/opt/X.app/Contents/MacOS/x" gives "/opt/X.app", while "/usr/bin/x" gives
  // "/usr/bin".
  const bool inProgramFolder = folder.filename() == "MacOS" || folder.filename() == "Helpers";
  if (inProgramFolder && contents.filename() == "Contents" && application.extension() == ".app") {
    return application;
  }
  return folder;
}

bool Bundle::isApplication() const {
  return path_.extension() == ".app";
}

std::optional<fs::path> Bundle::resourcePath() const {
  if (!isApplication()) {
    // A plain folder is its own resource folder; a ".app" without Contents/Resources has none.
    return path_;
  }
  fs::path resources = path_ / "Contents" / "Resources";
  if (!isFolder(resources)) {
    return std::nullopt;
  }
  return resources;
}

fs::path Bundle::builtInPlugInsPath() const {
  return isApplication() ? path_ / "Contents" / "PlugIns" : path_ / "PlugIns";
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view extension,
                                                std::string_view subdirectory) const {
  if (name.empty()) {
    return std::nullopt;
  }
  auto folder = resourcePath();
  if (!folder) {
    return std::nullopt;
  }
  std::string fileName(name);
  // For example name "icon", extension "png" and subdirectory "img" give Resources/img/icon.png.
  if (!extension.empty()) {
    fileName += ".";
    fileName += extension;
  }
  fs::path candidate = subdirectory.empty() ? *folder / fileName : *folder / subdirectory / fileName;
  std::error_code error;
  // Only existence is checked, so a folder of that name also matches; an error counts as absent.
  if (!fs::exists(candidate, error)) {
    return std::nullopt;
  }
  return candidate;
}

std::optional<fs::path> executablePath() {
  std::error_code error;
  // The kernel's link names the running program's file, independent of how it was started.
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) {
    return std::nullopt;
  }
  return program;
}

std::optional<fs::path> imagePathContaining(const void* address) {
  Dl_info info{};
  link_map* image = nullptr;
  // dladdr1 returns 0 when the address lies in no loaded image.
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&image), RTLD_DL_LINKMAP) == 0 || image == nullptr) {
    return std::nullopt;
  }
  // The program itself has an empty name in the link map, and the loader would answer with argv[0]
  // for it; its real file comes from the kernel instead.
  if (image->l_name == nullptr || image->l_name[0] == '\0') {
    return executablePath();
  }
  // The link map's name may be relative, so it is made absolute and normal here.
  return normalisedFolder(image->l_name);
}

std::string readFileContents(const fs::path& path) {
  // Every case in which nothing comes back is reported as ENOENT, whatever the cause.
  auto bytes = readIfSafe(path, FileTrust::shipped, kLargestResource);
  if (!bytes) {
    throw std::system_error(ENOENT, std::generic_category(), "cannot read " + path.string());
  }
  return std::move(*bytes);
}

}  // namespace korvanite::platform
