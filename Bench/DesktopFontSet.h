// The fonts of a desktop, for the start bench: a machine built for tests holds a few dozen fonts, a
// desktop hundreds to thousands, and setting fonts up costs a program's start, its memory or its first
// menu. The set is Debian's font packages, downloaded and unpacked into a folder of the user's cache,
// never installed, with their fontconfig caches built; a fonts.conf adds it to the system's own
// configuration for the programs given it through FONTCONFIG_FILE. It is prepared once and reused.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvanite::bench {

// The set cannot be prepared: what() says why in one line.
struct FontSetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FontCount {
  int total = 0;
  // Those whose file lies in the set's folder.
  int inSet = 0;
};

class DesktopFontSet {
 public:
  // The packages the set is made of.
  static const std::vector<std::string> packages;

  // The set's usual place: korvanite-bench/desktop-fonts in $XDG_CACHE_HOME, else in ~/.cache.
  static std::filesystem::path defaultFolder();

  // The set in folder, prepared first unless a preparation finished there before: with apt-get download,
  // dpkg-deb and fc-cache, found through PATH. Preparations of the same folder wait for each other; one
  // that fails leaves nothing to reuse. Throws FontSetError.
  static DesktopFontSet prepare(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const { return folder_; }
  // The fonts.conf to give as FONTCONFIG_FILE.
  std::filesystem::path configuration() const { return folder_ / "fonts.conf"; }
  // Where the fonts lie.
  std::filesystem::path fonts() const { return folder_ / "fonts"; }

 private:
  explicit DesktopFontSet(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path folder_;
};

// The fonts fontconfig lists, as a program started with this process's environment finds them, and how
// many of them lie below folder. Throws FontSetError when fontconfig cannot be set up.
FontCount countFonts(const std::filesystem::path& folder);

}  // namespace korvanite::bench
