// The folder that picture tests write their pictures to, for a person to look at: build/Testing/screenshots,
// or the folder KRV_SCREENSHOTS names. The second run of the tests that read pictures of text is given one of
// its own (krv_add_test's FONT_PICTURES), so that its pictures lie beside those of the first run instead of
// over them while both run at once.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace korvanite::testsupport {

inline std::filesystem::path screenshotFolder() {
  if (const char* given = std::getenv("KRV_SCREENSHOTS"); given && *given == '/') {
    return given;
  }
  return std::filesystem::path(KRV_BUILD_DIR) / "Testing" / "screenshots";
}

}  // namespace korvanite::testsupport
