// Font packages for the tests of the desktop font set, made on the spot so that no test downloads: one
// Debian package for each name of the set, each holding a copy of one of the machine's fonts, and an
// "apt-get" of its own, to be put first on PATH, that hands them out as "apt-get download" does and notes
// every call. A kind other than working makes the download or the packages fail in one way.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Bench/DesktopFontSet.h"

namespace korvanite::bench {

enum class FontPackagesKind {
  working,
  // apt-get knows no such package and says so.
  unknownPackage,
  // apt-get ends well but hands out one package too few.
  packageMissing,
  // The packages hold documentation and no fonts.
  withoutFonts,
  // The packages are not Debian packages.
  damaged,
};

class FakeFontPackages {
 public:
  static constexpr const char* tools[] = {"/usr/bin/dpkg-deb", "/usr/bin/fc-cache"};

  // Makes the packages and the tool in folder; a failure fails the test that makes them.
  FakeFontPackages(const std::filesystem::path& folder, FontPackagesKind kind) : folder_(folder) {
    make(kind);
  }

  // The folder to put first on PATH.
  std::filesystem::path bin() const { return folder_ / "bin"; }

  // How many times apt-get was called.
  int downloads() const {
    std::ifstream in(folder_ / "calls");
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
      ++count;
    }
    return count;
  }

 private:
  void make(FontPackagesKind kind) {
    namespace fs = std::filesystem;
    fs::create_directories(folder_ / "bin");
    fs::create_directories(folder_ / "archives");
    const fs::path font = machineFont();
    ASSERT_FALSE(font.empty()) << "the machine has no font to copy into the packages";
    const auto& names = DesktopFontSet::packages;
    const std::size_t made = kind == FontPackagesKind::packageMissing ? names.size() - 1 : names.size();
    for (std::size_t index = 0; index < made; ++index) {
      const std::string& name = names[index];
      const fs::path archive = folder_ / "archives" / (name + "_1_all.deb");
      if (kind == FontPackagesKind::damaged) {
        std::ofstream(archive) << "not a Debian package\n";
        continue;
      }
      const fs::path root = folder_ / "roots" / name;
      const fs::path content =
          kind == FontPackagesKind::withoutFonts
              ? root / "usr" / "share" / "doc" / name / "README"
              : root / "usr" / "share" / "fonts" / "truetype" / name / (name + font.extension().string());
      fs::create_directories(content.parent_path());
      fs::copy_file(font, content);
      fs::create_directories(root / "DEBIAN");
      std::ofstream(root / "DEBIAN" / "control")
          << "Package: " << name << "\nVersion: 1\nArchitecture: all\nMaintainer: Bench <bench@localhost>\n"
          << "Description: a font for the bench's tests\n";
      const std::string build = "/usr/bin/dpkg-deb --build -Znone '" + root.string() + "' '" +
                                archive.string() + "' >/dev/null 2>&1";
      ASSERT_EQ(std::system(build.c_str()), 0) << build;
    }
    std::ofstream script(folder_ / "bin" / "apt-get");
    script << "#!/bin/sh\necho called >>'" << (folder_ / "calls").string() << "'\n"
           << "[ \"$1\" = download ] || exit 64\n";
    if (kind == FontPackagesKind::unknownPackage) {
      script << "echo 'Reading package lists...'\n"
                "echo 'E: Unable to locate package fonts-noto-extra' >&2\nexit 100\n";
    } else {
      script << "cp '" << (folder_ / "archives").string() << "'/*.deb .\n";
    }
    script.close();
    fs::permissions(folder_ / "bin" / "apt-get", fs::perms::owner_all);
  }

  // A TrueType or OpenType font of the machine.
  static std::filesystem::path machineFont() {
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator("/usr/share/fonts", error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
      const auto extension = entry->path().extension();
      if (entry->is_regular_file() && (extension == ".ttf" || extension == ".otf")) {
        return entry->path();
      }
    }
    return {};
  }

  std::filesystem::path folder_;
};

}  // namespace korvanite::bench
